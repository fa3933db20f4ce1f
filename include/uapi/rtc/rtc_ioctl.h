/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * Commands of the per-chip device files /dev/<chip>, for user programs.
 *
 * The numbers are the target's (MIPS encoding: direction in bits 31..29,
 * size in 28..16, type 'S' in 15..8, number in 7..0) on every build: the
 * handler compares them whole and never decodes them, so a program built
 * for any processor speaks the same numbers.
 *
 * SET_TIME passes and GET_TIME returns an 8-byte rtc_time_info in binary
 * form; the three status commands return one 32-bit word in the
 * processor's byte order; CLEAR_HALT ignores its argument.
 */
#ifndef RTC_RTC_IOCTL_H
#define RTC_RTC_IOCTL_H

#define RTC_IOCTL_SET_TIME	   0x80085300u
#define RTC_IOCTL_GET_TIME	   0x40085301u
#define RTC_IOCTL_GET_BATTERYALARM 0x40085302u
#define RTC_IOCTL_GET_TEMPERATURE  0x40085303u
#define RTC_IOCTL_CLEAR_HALT	   0x80085304u
#define RTC_IOCTL_GET_CAPABILITY   0x40085305u

#endif /* RTC_RTC_IOCTL_H */
