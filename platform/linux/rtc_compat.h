/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * Every kernel interface the modules use whose name, arity or meaning is
 * not the same on the kernels we build for: Linux 4.4 (the board's), 6.1
 * and 6.12. The modules are written against the newest spelling; each
 * entry below gives it to the kernels that lack it, built from what those
 * kernels have, and says which kernels need it. This is the only file that
 * tests the kernel's version.
 *
 * C here must also build as gnu89, the C of 4.4's module build.
 */
#ifndef RTC_LINUX_COMPAT_H
#define RTC_LINUX_COMPAT_H

#include <linux/version.h>
#include <linux/kernel.h>
#include <linux/device.h>
#include <linux/stddef.h>
#include <linux/string.h>
#include <linux/sysfs.h>
#include <linux/time.h>
#include <linux/uaccess.h>

/*
 * static_assert(expr, message) at file scope. Needed by 4.4 (the macro came
 * with 5.1); 6.1 and 6.12 have it. The compiler's own keyword does it in
 * every C dialect gcc builds the kernel with, gnu89 included.
 */
#if LINUX_VERSION_CODE < KERNEL_VERSION(5, 1, 0)
#define static_assert(expr, message) _Static_assert(expr, message)
#endif

/*
 * struct_size(p, member, n): the size of *p with n elements of its flexible
 * array member, or SIZE_MAX when that overflows (so the allocation fails).
 * Needed by 4.4 (the helper came with 4.18); 6.1 and 6.12 have it.
 */
#if LINUX_VERSION_CODE < KERNEL_VERSION(4, 18, 0)
static inline size_t rtc_compat_struct_size(size_t head, size_t element, size_t n)
{
	if (element != 0 && n > (SIZE_MAX - head) / element)
		return SIZE_MAX;
	return head + n * element;
}
#define struct_size(p, member, n) rtc_compat_struct_size(sizeof(*(p)), sizeof(*(p)->member), (n))
#endif

/*
 * sysfs_emit(buf, fmt, ...) and sysfs_emit_at(buf, at, fmt, ...): format
 * into a show callback's page (at offset at), never past its end; the
 * length written. (A macro: 4.4's inline is always_inline, and a function
 * with a variable argument list cannot be inlined.) Needed by 4.4 (both came with 5.10); 6.1 and 6.12 have
 * them.
 */
#if LINUX_VERSION_CODE < KERNEL_VERSION(5, 10, 0)
#define sysfs_emit_at(buf, at, ...)                                                                          \
	({                                                                                                   \
		int rtc_compat_at = (at);                                                                    \
		rtc_compat_at >= 0 && rtc_compat_at < (int)PAGE_SIZE                                         \
			? scnprintf((buf) + rtc_compat_at, PAGE_SIZE - rtc_compat_at, __VA_ARGS__)           \
			: 0;                                                                                 \
	})
#define sysfs_emit(buf, ...) sysfs_emit_at((buf), 0, __VA_ARGS__)
#endif

/*
 * rtc_compat_time64_to_tm(seconds, tm): a 64-bit time in seconds since 1970
 * (UTC) as broken-down time. Needed by 4.4, which has no time64_to_tm
 * (4.8) and whose time_to_tm takes a time_t, 32 bits on a 32-bit machine;
 * there the RTC library's rtc_time64_to_tm converts (CONFIG_RTC_LIB, which
 * every kernel with an RTC class has). 6.1 and 6.12: time64_to_tm.
 */
#if LINUX_VERSION_CODE < KERNEL_VERSION(4, 8, 0)
#include <linux/rtc.h>
static inline void rtc_compat_time64_to_tm(time64_t seconds, struct tm *tm)
{
	struct rtc_time r;

	rtc_time64_to_tm(seconds, &r);
	memset(tm, 0, sizeof(*tm));
	tm->tm_sec = r.tm_sec;
	tm->tm_min = r.tm_min;
	tm->tm_hour = r.tm_hour;
	tm->tm_mday = r.tm_mday;
	tm->tm_mon = r.tm_mon;
	tm->tm_year = r.tm_year;
	tm->tm_wday = r.tm_wday;
	tm->tm_yday = r.tm_yday;
}
#else
#define rtc_compat_time64_to_tm(seconds, tm) time64_to_tm((seconds), 0, (tm))
#endif

/*
 * rtc_compat_abs64(x): |x| for a 64-bit x. Needed by 4.4: until 4.6 abs()
 * computes in long or int and so truncates a 64-bit value on a 32-bit
 * machine, and the later 4.4.y releases took the 4.6 abs() and dropped
 * abs64, so neither name means the same on every 4.4.y. 6.1 and 6.12: abs,
 * which follows its argument's type.
 */
#if LINUX_VERSION_CODE < KERNEL_VERSION(4, 6, 0)
static inline s64 rtc_compat_abs64(s64 x)
{
	return x < 0 ? -x : x;
}
#else
#define rtc_compat_abs64(x) abs(x)
#endif

/*
 * rtc_compat_copy_from_user(to, from, n): the bytes not copied, with
 * everything from the first of them to the end of to zeroed. Needed by
 * 4.4: before 4.8 (and on the 4.4.y releases before that fix came back to
 * them) an architecture's copy_from_user could leave the tail as it was,
 * and which release a board runs is not ours to choose; the extra clear
 * costs nothing when the copy is whole. 6.1 and 6.12 zero the tail
 * themselves: copy_from_user.
 */
#if LINUX_VERSION_CODE < KERNEL_VERSION(4, 8, 0)
static inline unsigned long rtc_compat_copy_from_user(void *to, const void __user *from, unsigned long n)
{
	unsigned long left = copy_from_user(to, from, n);

	if (left != 0)
		memset((char *)to + (n - left), 0, left);
	return left;
}
#else
#define rtc_compat_copy_from_user(to, from, n) copy_from_user((to), (from), (n))
#endif

/*
 * compat_ptr_ioctl: the compat_ioctl of a device whose commands' arguments
 * are the same for 32-bit and 64-bit programs (a pointer to a buffer of a
 * fixed layout, or nothing): unlocked_ioctl with the 32-bit program's
 * address widened. NULL where the kernel runs no 32-bit programs. Needed
 * by 4.4 (the helper came with 5.5); 6.1 and 6.12 have it.
 */
#if LINUX_VERSION_CODE < KERNEL_VERSION(5, 5, 0)
#ifdef CONFIG_COMPAT
#include <linux/compat.h>
#include <linux/fs.h>
static inline long rtc_compat_ptr_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	if (file->f_op->unlocked_ioctl == NULL)
		return -ENOIOCTLCMD;
	return file->f_op->unlocked_ioctl(file, cmd, (unsigned long)compat_ptr(arg));
}
#define compat_ptr_ioctl rtc_compat_ptr_ioctl
#else
#define compat_ptr_ioctl NULL
#endif
#endif

/*
 * rtc_compat_class_create(name): a device class owned by this module.
 * 4.4 and 6.1: class_create(owner, name); 6.12: class_create(name), the
 * owner argument went in 6.4.
 */
#if LINUX_VERSION_CODE < KERNEL_VERSION(6, 4, 0)
#define rtc_compat_class_create(name) class_create(THIS_MODULE, (name))
#else
#define rtc_compat_class_create(name) class_create(name)
#endif

/* ---- the bridge's entries (kmod/rtc_bridge.c) ---- */

/*
 * rtc_compat_rtc_limits(rtc): what a clock of years 2000..2099 without
 * update interrupts tells the class. Update interrupts off: the class
 * would otherwise emulate them with alarms, which the bridge has not, and
 * accept RTC_UIE_ON only to stall its next tick. Where the feature bits
 * exist (RTC_FEATURE_UPDATE_INTERRUPT, 6.1 and 6.12, set by the allocation)
 * the bit, before that (4.4) the uie_unsupported field. The range fields
 * (4.17 on) so that the class answers a set outside the range with -ERANGE
 * before the clock is called; 4.4 has none, and the clock's own set_time
 * refuses such a time with -EINVAL.
 */
#include <linux/err.h>
#include <linux/rtc.h>
#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 17, 0)
#define rtc_compat_rtc_range(rtc)                                                                            \
	do {                                                                                                 \
		(rtc)->range_min = 946684800LL;	 /* 2000-01-01 00:00:00 */                                   \
		(rtc)->range_max = 4102444799LL; /* 2099-12-31 23:59:59 */                                   \
	} while (0)
#else
#define rtc_compat_rtc_range(rtc) ((void)(rtc))
#endif
#ifdef RTC_FEATURE_UPDATE_INTERRUPT
#define rtc_compat_rtc_no_uie(rtc) clear_bit(RTC_FEATURE_UPDATE_INTERRUPT, (rtc)->features)
#else
#define rtc_compat_rtc_no_uie(rtc) ((rtc)->uie_unsupported = 1)
#endif
#define rtc_compat_rtc_limits(rtc)                                                                           \
	do {                                                                                                 \
		rtc_compat_rtc_range(rtc);                                                                   \
		rtc_compat_rtc_no_uie(rtc);                                                                  \
	} while (0)

/*
 * The standard RTC class device of one clock, a child of parent, with the
 * kernel's sysfs "name" showing name (4.4 shows the name given; from 4.17
 * the parent's driver and device name, so the parent's name must say the
 * same), and rtc_compat_rtc_limits applied. Its resources are devres of
 * parent: release them to unregister.
 * rtc_compat_rtc_register(parent, name, class_ops): the device or an ERR_PTR.
 * 4.4 (and up to 4.16): devm_rtc_device_register, the limits set right
 * after (there is no allocation step: a program that opens the device in
 * between and asks for update interrupts first gets the class's old
 * answer). 4.17 to 5.10: the allocation form with rtc_register_device;
 * 5.11 on (6.1, 6.12): devm_rtc_register_device; the limits set between
 * allocation and registration.
 */
#if LINUX_VERSION_CODE < KERNEL_VERSION(4, 17, 0)
#define rtc_compat_rtc_register(parent, name, class_ops)                                                     \
	({                                                                                                   \
		struct rtc_device *rtc_compat_rtc =                                                          \
			devm_rtc_device_register((parent), (name), (class_ops), THIS_MODULE);                \
		if (!IS_ERR(rtc_compat_rtc))                                                                 \
			rtc_compat_rtc_limits(rtc_compat_rtc);                                               \
		rtc_compat_rtc;                                                                              \
	})
#else
#if LINUX_VERSION_CODE < KERNEL_VERSION(5, 11, 0)
#define rtc_compat_rtc_register_allocated(rtc) rtc_register_device(rtc)
#else
#define rtc_compat_rtc_register_allocated(rtc) devm_rtc_register_device(rtc)
#endif
#define rtc_compat_rtc_register(parent, name, class_ops)                                                     \
	({                                                                                                   \
		struct rtc_device *rtc_compat_rtc = devm_rtc_allocate_device(parent);                        \
		int rtc_compat_err;                                                                          \
		(void)(name);                                                                                \
		if (!IS_ERR(rtc_compat_rtc)) {                                                               \
			rtc_compat_rtc->ops = (class_ops);                                                   \
			rtc_compat_rtc_limits(rtc_compat_rtc);                                               \
			rtc_compat_err = rtc_compat_rtc_register_allocated(rtc_compat_rtc);                  \
			if (rtc_compat_err != 0)                                                             \
				rtc_compat_rtc = ERR_PTR(rtc_compat_err);                                    \
		}                                                                                            \
		rtc_compat_rtc;                                                                              \
	})
#endif

/*
 * rtc_compat_rtc_remove_attrs(rtc): removes the attribute groups the class
 * gives each of its devices (time, date, since_epoch, ...), whose show and
 * store take the device's ops_lock. Where the class hangs them decides
 * where to look: the device's own groups, set at registration or
 * allocation (4.4.178, 6.1, 6.12), or the class's dev_groups, which the
 * device core adds to every device of the class (earlier kernels). Both
 * are removed where present, so the entry tests no version. The class's
 * groups carry no name, so their removal leaves the class's own removal
 * nothing to find and nothing to say.
 */
#define rtc_compat_rtc_remove_attrs(rtc)                                                                     \
	do {                                                                                                 \
		if ((rtc)->dev.groups != NULL)                                                               \
			sysfs_remove_groups(&(rtc)->dev.kobj, (rtc)->dev.groups);                            \
		if ((rtc)->dev.class != NULL && (rtc)->dev.class->dev_groups != NULL)                        \
			sysfs_remove_groups(&(rtc)->dev.kobj, (rtc)->dev.class->dev_groups);                 \
	} while (0)

/*
 * RTC_COMPAT_RTC_PROC: 1 where the class gives one of its devices
 * /proc/driver/rtc, whose read takes that device's ops_lock; and
 * rtc_compat_rtc_has_proc(rtc): true for that device, the one named
 * CONFIG_RTC_HCTOSYS_DEVICE where that is configured, else rtc0, as the
 * class chooses it on 4.4, 6.1 and 6.12.
 */
#if IS_ENABLED(CONFIG_RTC_INTF_PROC)
#define RTC_COMPAT_RTC_PROC 1
#ifdef CONFIG_RTC_HCTOSYS_DEVICE
#define rtc_compat_rtc_has_proc(rtc) (strcmp(dev_name(&(rtc)->dev), CONFIG_RTC_HCTOSYS_DEVICE) == 0)
#else
#define rtc_compat_rtc_has_proc(rtc) ((rtc)->id == 0)
#endif
#else
#define RTC_COMPAT_RTC_PROC	     0
#define rtc_compat_rtc_has_proc(rtc) ((void)(rtc), false)
#endif

/*
 * rtc_compat_class_find_device(class, data, match): class_find_device from
 * the first device. 6.4 on (6.12) takes a const class, which 4.4 and 6.1
 * do not; the class comes from a device's class field, const from 6.4 too.
 */
#if LINUX_VERSION_CODE < KERNEL_VERSION(6, 4, 0)
#define rtc_compat_class_find_device(cls, data, match)                                                       \
	class_find_device((struct class *)(cls), NULL, (data), (match))
#else
#define rtc_compat_class_find_device(cls, data, match) class_find_device((cls), NULL, (data), (match))
#endif

#endif
