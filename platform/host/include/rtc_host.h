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
 * The host is at least as strict as the kernel with lockdep and sleep
 * checking on: misuse the kernel would catch or warn of (unlocking a mutex
 * one does not hold, locking one twice or out of order, sleeping under the
 * registry spinlock or in an atomic section, touching user memory other
 * than by a copy, a duplicate attribute file, overlapping character
 * devices, a log message without its line end) aborts the process with a
 * message on stderr; where the kernel goes on regardless (a node name that
 * exists), the host does what the kernel does and says so. Each rule is
 * given with the calls it concerns below.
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

/*
 * kzalloc(0) returns this, as the kernel does: not NULL, no block, and
 * faulting when dereferenced; kfree accepts it. It is no ledger entry.
 */
#define RTC_HOST_ZERO_SIZE_PTR ((void *)16)

/* ---- mutexes and the registry spinlock ---- */

int rtc_host_mutex_is_held(const struct rtc_pf_mutex *mutex);
int rtc_host_mutex_held_by_self(const struct rtc_pf_mutex *mutex);
const char *rtc_host_mutex_name(const struct rtc_pf_mutex *mutex);
/* Times the mutex was taken since it was initialised. */
unsigned long rtc_host_mutex_lock_count(const struct rtc_pf_mutex *mutex);
/* Whether this thread holds a spinlock (interrupts "disabled"). */
int rtc_host_spin_held_by_self(void);

/*
 * Lock order, checked on every acquisition as lockdep would: each thread's
 * held locks are kept with their rank and lock class, and taking a lock
 * whose rank is at or below one already held aborts, as does holding two
 * locks of one class at once. The ranks, outermost first:
 *   1  g_rtc_registry_mutex
 *   2  every mutex from rtc_pf_mutex_init; its name is its class, and
 *      every chip mutex has the one class "&rtc_desc->rtc_mutex", as all
 *      share one class key in the kernel
 *   3  g_rtc_lock
 * So a driver entry point (under its chip's mutex) calling drv_rtc_* on
 * another chip, or rtc_device_create under a chip mutex, aborts.
 */

/*
 * Atomic sections: the thread behaves as interrupt or timer context, or
 * code under its own spinlock or with preemption off. Every service that
 * may sleep (the mutexes, kzalloc, msleep, the user copies, the character
 * device, class, node and attribute calls, the stand-ins' calls) aborts
 * while the thread is in one or holds g_rtc_lock. Sections nest; exit
 * without enter aborts.
 */
void rtc_host_atomic_enter(void);
void rtc_host_atomic_exit(void);
/* Whether this thread may not sleep now (an atomic section or a spinlock). */
int rtc_host_in_atomic(void);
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
/*
 * The kernel log. Every printk is one record; a message that does not end
 * with a newline aborts, since on 4.4 the next printk would continue its
 * line. The whole text printk wrote since the last reset, NUL-terminated:
 */
const char *rtc_host_printk_log(void);
/* Records since the last reset, and record i without its newline (NULL past the end). */
size_t rtc_host_printk_count(void);
const char *rtc_host_printk_record(size_t i);

/* ---- user memory ---- */

/*
 * User memory is an address space of its own, as on the board: user
 * addresses are handed out inside a window reserved with no access, so
 * kernel code that dereferences one (to check or log a record, or by
 * passing it as the kernel side of a copy) crashes at once instead of
 * reading the test's buffer. Only rtc_pf_copy_to_user and
 * rtc_pf_copy_from_user translate a user address to its backing store;
 * a copy whose kernel-side pointer is a user address aborts.
 */
#define RTC_HOST_USER_READ  1
#define RTC_HOST_USER_WRITE 2
/*
 * Maps len bytes at backing (the test's own memory, which must outlive the
 * mapping, and is never a kzalloc block: that aborts) as user memory a copy may read and/or write; prot 0
 * reserves user addresses no copy may touch (backing may then be NULL). Returns the user address of
 * backing[0], never one another live mapping has, or 0 for bad arguments or a full window.
 */
unsigned long rtc_host_user_map(void *backing, size_t len, int prot);
/* Gives [addr, addr + len), inside one mapping, the protection prot: 0, or -EINVAL / -ENOMEM. */
int rtc_host_user_protect(unsigned long addr, size_t len, int prot);
/* Removes the whole mapping that starts at addr, every piece of it; aborts when none starts there. */
void rtc_host_user_unmap(unsigned long addr);
void rtc_host_user_unmap_all(void);
/* Whether addr lies in the user address space (mapped or not). */
int rtc_host_is_user_addr(unsigned long addr);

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

/*
 * /dev starts with the nodes every kernel makes itself (console, null,
 * zero, full, random, urandom, mem, kmem, port, kmsg, tty, tty0, ttyS0,
 * ptmx), whose numbers no character device of ours has. As in the kernel,
 * device_create with a name whose node exists still makes the device and
 * returns it: the old node stays, the new device has none (a warning on
 * stderr and the trace entry "device_create <name>: node exists" say so),
 * and device_destroy removes only a device's own node.
 */
/* Adds a node the kernel made itself, such as "rtc0" for the kernel's own clock driver. */
void rtc_host_node_seed(const char *name, uint32_t devno);
/* 1 and *devno when a node /dev/<name> exists at path, else 0. */
int rtc_host_node_lookup(const char *path, uint32_t *devno);
/* Name of the class the node at path belongs to, "(kernel)" for a seeded node, or NULL. */
const char *rtc_host_node_class(const char *path);

/*
 * Opens a node path like a user program: fd >= 0, or a negative errno
 * (-ENOENT no node, -ENXIO no character device for its number, or the
 * device's open result). Takes a reference on the device's owner module.
 */
int rtc_host_open(const char *path);
/* Opens a character device by number, without a node. */
int rtc_host_open_devno(uint32_t devno);
/*
 * Opens fd's inode again, as open("/proc/self/fd/N") does: the kernel goes
 * to the character device the inode points at for as long as any file
 * keeps it alive, even after cdev_del, so the device's open runs again.
 */
int rtc_host_reopen(int fd);
/*
 * The system call as the kernel makes it, on the kernel side of the
 * errno convention: the generic commands (FIOCLEX, FIONCLEX, FIONBIO,
 * FIOASYNC, FIOQSIZE, FIFREEZE, FITHAW, FS_IOC_FIEMAP, FIGETBSZ) are
 * answered for any file before the driver sees them, as for a node on
 * devtmpfs; the handler's long result is kept as an int, and -ENOIOCTLCMD
 * (-515) becomes -ENOTTY. -EBADF for a bad fd.
 */
int rtc_host_ioctl(int fd, unsigned int cmd, unsigned long arg);
#define RTC_HOST_FD_CLOEXEC  1
#define RTC_HOST_FD_NONBLOCK 2
/* The flags FIOCLEX/FIONCLEX and FIONBIO set on fd, or -EBADF. */
int rtc_host_fd_flags(int fd);
/*
 * The range of results a program sees as an errno: -4095..-1, but only
 * -1133..-1 on 32-bit MIPS (o32), where anything below is the call's value.
 */
#if defined(__mips__) && defined(_ABIO32) && _MIPS_SIM == _ABIO32
#define RTC_HOST_MAX_ERRNO 1133
#else
#define RTC_HOST_MAX_ERRNO 4095
#endif
/* Runs release and drops the module reference; 0 or -EBADF. */
int rtc_host_close(int fd);
/* The open file behind fd, or NULL. */
struct file *rtc_host_file(int fd);

/* References held on __this_module by open files. */
int rtc_host_module_refs(void);
/*
 * Another module that links against the framework's exports, such as a
 * chip driver's, is loaded or unloaded; the name must be new, and loaded.
 */
void rtc_host_module_user_load(const char *name);
void rtc_host_module_user_unload(const char *name);
/* Whether that user module is loaded; how many are. */
int rtc_host_module_user_loaded(const char *name);
int rtc_host_module_users(void);
/*
 * Runs exit_fn unless a module that uses this one is loaded or a file of
 * the module is open: then -EWOULDBLOCK, as delete_module says. Opens of
 * the module's devices fail while exit runs; while start runs they are
 * allowed, as the kernel allows them for a module still coming up.
 */
int rtc_host_module_unload(void (*exit_fn)(void));

/* ---- kernel objects and attribute files ---- */

/* A kernel object at /sys/kernel/<name>, or NULL (no injection here). */
struct kobject *rtc_host_kobject_create(const char *name);
void rtc_host_kobject_put(struct kobject *kobj);
const char *rtc_host_kobject_path(const struct kobject *kobj);

/*
 * Attribute groups as the kernel's backend makes them: each file gets an
 * attribute object of its own, and show receives that object, never the
 * framework's rtc_pf_attribute. A mode the kernel would mask (bits outside
 * 0664) or its attribute macros refuse (group or others allowed more than
 * the owner), and a file or group name that is there already, where the
 * kernel warns of a duplicate, abort.
 */

/*
 * Reads the attribute file at path through its show callback into a page
 * and copies at most size - 1 bytes and a NUL to buf. Returns the show
 * result (bytes of the listing), or -ENOENT.
 */
long rtc_host_sysfs_read(const char *path, char *buf, size_t size);
/* Mode bits of the attribute file at path, or -ENOENT. */
int rtc_host_sysfs_mode(const char *path);

/* ---- all at once ---- */

/* Clears injections, call counts, the trace, sleeps, the kernel log, user
 * mappings and seeded nodes beyond the kernel's own, and releases a park.
 * Live resources are left alone so that leaks stay visible. */
void rtc_host_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* RTC_HOST_H */
