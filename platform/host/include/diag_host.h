/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/* The diagnostics stand-in's state, for tests and tools. */
#ifndef RTC_DIAG_HOST_H
#define RTC_DIAG_HOST_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 while name is registered with diag_module_register. */
int diag_host_registered(const char *name);
/* Registrations not withdrawn. */
int diag_host_registrations(void);

#ifdef __cplusplus
}
#endif

#endif /* RTC_DIAG_HOST_H */
