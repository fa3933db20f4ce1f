/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/* The event log's channels and levels as every layer writes them. */
#ifndef RTC_LOG_H
#define RTC_LOG_H

#include <elog.h>

constexpr int RTC_LOG_CH_SYS = 1;  /* registry changes and the module's life */
constexpr int RTC_LOG_CH_RTC = 17; /* work done for callers */
constexpr int RTC_LOG_FAIL = 1;
constexpr int RTC_LOG_INFO = 2;

/* A macro, not a function, so that every format stays printf-checked. */
#define RTC_LOG(channel, level, ...) ((void)elog_kernel((channel), (level), 0, "", "", 0, __VA_ARGS__))

#endif /* RTC_LOG_H */
