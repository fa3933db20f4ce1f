/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The host kernel: kernel services in user space, for tests and tools.
 *
 * Besides the platform interface it offers what a test needs to drive the
 * framework as the kernel and a user program would (open, ioctl and close
 * on a node path; reading an attribute file by path; user memory with
 * valid and invalid ranges) and to observe it (live resources, a trace of
 * the kernel calls in order, mutex holders, sleeps, the kernel log), plus
 * failure injection for every call that can fail.
 *
 * Misuse that the real kernel would catch (unlocking a mutex one does not
 * hold, sleeping under the registry spinlock, locking a mutex twice)
 * aborts the process with a message on stderr.
 */
#ifndef RTC_HOST_H
#define RTC_HOST_H

#include <stddef.h>
#include <stdint.h>

#include "rtc_pf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- the host's kernel objects, visible so tests can build them ---- */

struct inode {
	uint32_t i_rdev;
};

struct file {
	void *private_data;
	struct inode *inode;
};

struct kobject;

/* ---- failure injection ---- */

enum rtc_host_call {
	RTC_HOST_KZALLOC,
	RTC_HOST_CLASS_CREATE,
	RTC_HOST_ALLOC_CHRDEV_REGION,
	RTC_HOST_CDEV_ALLOC,
	RTC_HOST_CDEV_ADD,
	RTC_HOST_DEVICE_CREATE,
	RTC_HOST_SYSFS_CREATE_GROUP,
	RTC_HOST_ELOG_REGISTER,
	RTC_HOST_DIAG_CREATE_KOBJECT,
	RTC_HOST_DIAG_MODULE_REGISTER,
	RTC_HOST_COPY_TO_USER,	 /* fails as a fault at the first byte: nothing copied */
	RTC_HOST_COPY_FROM_USER, /* likewise, the kernel buffer zeroed */
	RTC_HOST_CALL_KINDS,
};
/* Counts and injections over every kind at once. */
#define RTC_HOST_ANY_CALL RTC_HOST_CALL_KINDS

/* The nth call (1 = the next) of that kind from now fails with err (negative). */
void rtc_host_fail_nth(enum rtc_host_call call, unsigned int nth, int err);
void rtc_host_fail_clear(void);
/* Calls of that kind (or all fallible calls) made since the last reset. */
unsigned int rtc_host_call_count(enum rtc_host_call call);
const char *rtc_host_call_name(enum rtc_host_call call);
/* For the backends and stand-ins: counts the call; 0, or the errno to fail with. */
int rtc_host_inject(enum rtc_host_call call);

/* ---- trace of kernel and sibling calls, in order ---- */

void rtc_host_trace_clear(void);
size_t rtc_host_trace_count(void);
/* Entry i, such as "class_create rtc_chip" or "cdev_add 3 1" (the minor); NULL past the end. */
const char *rtc_host_trace_at(size_t i);
/* For the backends and stand-ins. */
void rtc_host_trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* ---- live resources ---- */

struct rtc_host_resources {
	long allocations; /* kzalloc blocks not freed */
	int classes;	  /* classes not destroyed */
	int regions;	  /* device-number regions not released */
	int cdevs;	  /* character devices allocated and not deleted */
	int cdevs_added;  /* of which added */
	int nodes;	  /* device nodes */
	int groups;	  /* attribute groups */
	int kobjects;	  /* kernel objects */
	int open_files;	  /* files open through rtc_host_open */
};
/* The function shares the structure's name, which C++ -Wshadow reports. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
void rtc_host_resources(struct rtc_host_resources *out);
#pragma GCC diagnostic pop
/* Sum of every count above: 0 when nothing is left. */
long rtc_host_leaks(void);

/* ---- mutexes and the registry spinlock ---- */

int rtc_host_mutex_is_held(const struct rtc_pf_mutex *mutex);
int rtc_host_mutex_held_by_self(const struct rtc_pf_mutex *mutex);
const char *rtc_host_mutex_name(const struct rtc_pf_mutex *mutex);
/* Times the mutex was taken since it was initialised. */
unsigned long rtc_host_mutex_lock_count(const struct rtc_pf_mutex *mutex);
/* Whether this thread holds a spinlock (interrupts "disabled"). */
int rtc_host_spin_held_by_self(void);
/* Times g_rtc_lock was taken since the last reset. */
unsigned long rtc_host_spin_lock_count(void);

/* ---- parking a thread at a kernel call ---- */

/*
 * A park stops one thread at a chosen kernel call until the test lets it
 * go, so that a test can change the world between two steps of a call
 * (remove the chip a call has just looked up, say) without relying on
 * timing.
 */
enum rtc_host_park_point {
	RTC_HOST_PARK_MUTEX_LOCK, /* a chip mutex's lock, before the mutex is touched */
	RTC_HOST_PARK_ELOG,	  /* an event-log message, before its text is formatted */
	RTC_HOST_PARK_POINTS,
};
/*
 * Arms the point: the nth call at it from now (1 = the next), from
 * whichever thread, parks there until rtc_host_park_release. One point is
 * armed at a time; arming again replaces it and lets a thread still parked
 * go on.
 */
void rtc_host_park_at(enum rtc_host_park_point point, unsigned int nth);
/* 1 once the armed point holds a parked thread, or 0 when none came within timeout_ms. */
int rtc_host_park_wait(unsigned int timeout_ms);
/* Lets the parked thread go on, or disarms the point if none has come yet. */
void rtc_host_park_release(void);

/* ---- sleeps and the kernel log ---- */

unsigned long rtc_host_msleep_calls(void);
unsigned long rtc_host_msleep_total_ms(void);
/* Everything printk wrote since the last reset, NUL-terminated. */
const char *rtc_host_printk_log(void);

/* ---- user memory ---- */

#define RTC_HOST_USER_READ  1
#define RTC_HOST_USER_WRITE 2
/* Marks [addr, addr + len) as user memory a copy may read and/or write. */
int rtc_host_user_map(const void *addr, size_t len, int prot);
void rtc_host_user_unmap(const void *addr);
void rtc_host_user_unmap_all(void);

/* ---- device numbers, nodes and files ---- */

#define RTC_HOST_MINORBITS 20
static inline uint32_t rtc_host_mkdev(uint32_t major, uint32_t minor)
{
	return (major << RTC_HOST_MINORBITS) | minor;
}
static inline uint32_t rtc_host_major(uint32_t devno)
{
	return devno >> RTC_HOST_MINORBITS;
}
static inline uint32_t rtc_host_minor(uint32_t devno)
{
	return devno & ((1u << RTC_HOST_MINORBITS) - 1);
}

/* 1 and *devno when a node /dev/<name> exists at path, else 0. */
int rtc_host_node_lookup(const char *path, uint32_t *devno);
/* Name of the class the node at path belongs to, or NULL. */
const char *rtc_host_node_class(const char *path);

/*
 * Opens a node path like a user program: fd >= 0, or a negative errno
 * (-ENOENT no node, -ENXIO no character device for its number, or the
 * device's open result). Takes a reference on the device's owner module.
 */
int rtc_host_open(const char *path);
/* Opens a character device by number, without a node. */
int rtc_host_open_devno(uint32_t devno);
/* The handler's result unchanged (the kernel side of the call); -EBADF for a bad fd. */
long rtc_host_ioctl(int fd, unsigned int cmd, unsigned long arg);
/* Runs release and drops the module reference; 0 or -EBADF. */
int rtc_host_close(int fd);
/* The open file behind fd, or NULL. */
struct file *rtc_host_file(int fd);

/* References held on __this_module by open files. */
int rtc_host_module_refs(void);
/* Runs exit_fn unless a file of the module is open: then -EBUSY. */
int rtc_host_module_unload(void (*exit_fn)(void));

/* ---- kernel objects and attribute files ---- */

/* A kernel object at /sys/kernel/<name>, or NULL (no injection here). */
struct kobject *rtc_host_kobject_create(const char *name);
void rtc_host_kobject_put(struct kobject *kobj);
const char *rtc_host_kobject_path(const struct kobject *kobj);

/*
 * Reads the attribute file at path through its show callback into a page
 * and copies at most size - 1 bytes and a NUL to buf. Returns the show
 * result (bytes of the listing), or -ENOENT.
 */
long rtc_host_sysfs_read(const char *path, char *buf, size_t size);
/* Mode bits of the attribute file at path, or -ENOENT. */
int rtc_host_sysfs_mode(const char *path);

/* ---- all at once ---- */

/* Clears injections, call counts, the trace, sleeps, the kernel log and user
 * mappings, and releases a park. Live resources are left alone so that leaks
 * stay visible. */
void rtc_host_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* RTC_HOST_H */
