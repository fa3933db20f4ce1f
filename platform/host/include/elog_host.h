/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/* The event-log stand-in: what it recorded, for tests and tools. */
#ifndef RTC_ELOG_HOST_H
#define RTC_ELOG_HOST_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ELOG_HOST_TEXT_MAX 512

struct elog_host_entry {
	int channel;
	int level;
	int a3;
	int a6;
	char a4[16];
	char a5[16];
	char text[ELOG_HOST_TEXT_MAX]; /* formatted message */
};

/* Messages held, oldest first (the oldest are dropped beyond capacity). */
size_t elog_host_count(void);
/* A copy of entry i; 0, or -1 past the end. */
int elog_host_get(size_t i, struct elog_host_entry *out);
size_t elog_host_dropped(void);
void elog_host_clear(void);
/* Echo every message to stderr; also on when RTC_ELOG_ECHO is set. */
void elog_host_set_echo(int on);
/* 1 while channel is registered. */
int elog_host_channel_registered(int channel);
/* Channels registered and not deregistered. */
int elog_host_channels(void);

#ifdef __cplusplus
}
#endif

#endif /* RTC_ELOG_HOST_H */
