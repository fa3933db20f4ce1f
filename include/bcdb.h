/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/* The board-configuration module's call. */
#ifndef RTC_BCDB_H
#define RTC_BCDB_H

#ifdef __cplusplus
extern "C" {
#endif

struct rtc_chip_cfg;

/* The board's clock-chip table, ended by a NULL chip_name; NULL if none. */
struct rtc_chip_cfg *bcdb_get_rtc_cfg(void);

#ifdef __cplusplus
}
#endif

#endif /* RTC_BCDB_H */
