/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/* The board-configuration stand-in: the host program sets the table. */
#ifndef RTC_BCDB_HOST_H
#define RTC_BCDB_HOST_H

#ifdef __cplusplus
extern "C" {
#endif

struct rtc_chip_cfg;

/* The table bcdb_get_rtc_cfg returns from now on; NULL for none. */
void bcdb_host_set_table(struct rtc_chip_cfg *table);
/* Calls of bcdb_get_rtc_cfg since the last set. */
unsigned int bcdb_host_calls(void);

#ifdef __cplusplus
}
#endif

#endif /* RTC_BCDB_HOST_H */
