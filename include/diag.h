/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/* The diagnostics module's calls. */
#ifndef RTC_DIAG_H
#define RTC_DIAG_H

#ifdef __cplusplus
extern "C" {
#endif

struct kobject;

struct kobject *diag_create_kobject(const char *name);
int diag_delete_kobject(struct kobject *kobj);
int diag_module_register(const char *name);
int diag_module_unregister(const char *name);

#ifdef __cplusplus
}
#endif

#endif /* RTC_DIAG_H */
