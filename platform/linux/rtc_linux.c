// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The Linux backend of the platform interface: the only part of the rtc
 * module that includes kernel headers. Each call is a thin translation to
 * the kernel service of the same name; where the kernel wants a structure
 * of its own (file operations, attribute groups) the backend builds it
 * from the framework's description and keeps it while the kernel uses it.
 *
 * Lock order, outermost first:
 *   g_rtc_registry_mutex > a chip's rtc_mutex > a driver's own locks
 *   (for the CMOS chip, the kernel's rtc_lock) > g_rtc_lock.
 * g_rtc_lock is a leaf: nothing is taken and nothing sleeps under it.
 * rtc_linux_fops_lock and rtc_linux_groups_lock are leaves below the
 * registry mutex and are never held across a call into the framework.
 */
#include <linux/bitops.h>
#include <linux/cdev.h>
#include <linux/delay.h>
#include <linux/device.h>
#include <linux/err.h>
#include <linux/fs.h>
#include <linux/kobject.h>
#include <linux/list.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/mutex.h>
#include <linux/printk.h>
#include <linux/sched.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/sysfs.h>
#include <linux/uaccess.h>

#include <rtc/rtc.h>
#include <rtc/rtc_time.h>

#include "rtc_compat.h"

#include "platform/pf_chrdev.h"
#include "platform/pf_mem.h"
#include "platform/pf_misc.h"
#include "platform/pf_sync.h"
#include "platform/pf_sysfs.h"
#include "platform/pf_uaccess.h"

#ifndef RTC_VERSION_BANNER
#error "RTC_VERSION_BANNER is set by the build"
#endif

/*
 * The generated storage must be a struct mutex exactly, in size and in
 * alignment, or rtc_desc's layout differs between the C++ core, the drivers
 * and the kernel's view of the lock.
 */
static_assert(sizeof(struct rtc_pf_mutex) == sizeof(struct mutex), "rtc_pf_mutex is a struct mutex");
static_assert(__alignof__(struct rtc_pf_mutex) == __alignof__(struct mutex),
	      "rtc_pf_mutex is aligned as a struct mutex");
static_assert(sizeof(spinlock_t) == RTC_PF_SPINLOCK_SIZE, "generated spinlock size matches");
/* Device numbers travel as uint32_t through the interface. */
static_assert(sizeof(dev_t) == sizeof(uint32_t), "dev_t is 32 bits");

static struct mutex *rtc_linux_mutex(struct rtc_pf_mutex *m)
{
	return (struct mutex *)m->opaque.bytes;
}

/* ---- locks ---- */

struct rtc_pf_spinlock {
	spinlock_t lock;
};

struct rtc_pf_static_mutex {
	struct mutex m;
};

struct rtc_pf_spinlock g_rtc_lock = {.lock = __SPIN_LOCK_UNLOCKED(g_rtc_lock.lock)};
struct rtc_pf_static_mutex g_rtc_registry_mutex = {.m = __MUTEX_INITIALIZER(g_rtc_registry_mutex.m)};

unsigned long rtc_pf_spin_lock_irqsave(struct rtc_pf_spinlock *lock)
{
	unsigned long flags;

	spin_lock_irqsave(&lock->lock, flags);
	return flags;
}

void rtc_pf_spin_unlock_irqrestore(struct rtc_pf_spinlock *lock, unsigned long flags)
{
	spin_unlock_irqrestore(&lock->lock, flags);
}

/* lockdep's check; nothing at all in a kernel built without lock debugging. */
void rtc_pf_spin_assert_held(struct rtc_pf_spinlock *lock)
{
	lockdep_assert_held(&lock->lock);
}

void rtc_pf_static_mutex_lock(struct rtc_pf_static_mutex *mutex)
{
	mutex_lock(&mutex->m);
}

void rtc_pf_static_mutex_unlock(struct rtc_pf_static_mutex *mutex)
{
	mutex_unlock(&mutex->m);
}

const void *rtc_pf_current_task(void)
{
	return current;
}

/* One class for every chip mutex: lockdep then checks the order across chips. */
static struct lock_class_key rtc_linux_mutex_key;

void rtc_pf_mutex_init(struct rtc_pf_mutex *mutex, const char *name)
{
	__mutex_init(rtc_linux_mutex(mutex), name, &rtc_linux_mutex_key);
}

void rtc_pf_mutex_assert_held(struct rtc_pf_mutex *mutex)
{
	lockdep_assert_held(rtc_linux_mutex(mutex));
}

/* ---- memory and bits ---- */

void *rtc_pf_kzalloc(size_t size)
{
	return kzalloc(size, GFP_KERNEL);
}

void rtc_pf_kfree(const void *ptr)
{
	kfree(ptr);
}

unsigned long rtc_pf_find_next_zero_bit(const unsigned long *map, unsigned long size, unsigned long offset)
{
	return find_next_zero_bit(map, size, offset);
}

void rtc_pf_set_bit(unsigned int nr, volatile unsigned long *map)
{
	set_bit(nr, map);
}

void rtc_pf_clear_bit(unsigned int nr, volatile unsigned long *map)
{
	clear_bit(nr, map);
}

/* ---- sleeping and the kernel log ---- */

/*
 * How the framework sleeps: "range" (the default) is a high-resolution
 * sleep of at least the time asked and at most RTC_LINUX_SLEEP_SLACK_US
 * more; "msleep" is the kernel's timer-wheel msleep, which rounds up to
 * whole ticks (two to three ticks for msleep(1)). Writable at run time
 * (/sys/module/rtc/parameters/sleep) so both can be measured in one boot.
 */
#define RTC_LINUX_SLEEP_SLACK_US 50
/* Above this a tick's rounding is small against the sleep: msleep then. */
#define RTC_LINUX_SLEEP_RANGE_MAX_MS 20

enum { RTC_LINUX_SLEEP_RANGE, RTC_LINUX_SLEEP_MSLEEP };
static const char *const rtc_linux_sleep_names[] = {"range", "msleep"};
static int rtc_linux_sleep_mode = RTC_LINUX_SLEEP_RANGE;

static int rtc_linux_sleep_set(const char *val, const struct kernel_param *kp)
{
	unsigned int i;

	for (i = 0; i < ARRAY_SIZE(rtc_linux_sleep_names); ++i) {
		if (sysfs_streq(val, rtc_linux_sleep_names[i])) {
			WRITE_ONCE(rtc_linux_sleep_mode, i);
			return 0;
		}
	}
	return -EINVAL;
}

static int rtc_linux_sleep_get(char *buf, const struct kernel_param *kp)
{
	return sysfs_emit(buf, "%s\n", rtc_linux_sleep_names[READ_ONCE(rtc_linux_sleep_mode)]);
}

static const struct kernel_param_ops rtc_linux_sleep_ops = {
	.set = rtc_linux_sleep_set,
	.get = rtc_linux_sleep_get,
};
module_param_cb(sleep, &rtc_linux_sleep_ops, NULL, 0644);
MODULE_PARM_DESC(sleep,
		 "sleep before a read: range (1 ms floor, 50 us slack; default) or msleep (whole ticks)");

void rtc_pf_msleep(unsigned int ms)
{
	if (READ_ONCE(rtc_linux_sleep_mode) == RTC_LINUX_SLEEP_RANGE && ms <= RTC_LINUX_SLEEP_RANGE_MAX_MS) {
		unsigned long us = (unsigned long)ms * USEC_PER_MSEC;

		/* Never earlier than us: the high-resolution timer fires at us..us+slack. */
		usleep_range(us, us + RTC_LINUX_SLEEP_SLACK_US);
		return;
	}
	msleep(ms);
}

/*
 * The text as one record of its own. Its level is the warning that a
 * printk without one gets by default (CONFIG_MESSAGE_LOGLEVEL_DEFAULT),
 * said outright, so the record reaches a console at that level whatever
 * the kernel's configuration: the texts tell of a call that did nothing.
 * The text ends its own line (the host refuses one that does not): 4.4
 * would otherwise hold it back and append the next printk to it.
 */
void rtc_pf_printk(const char *text)
{
	pr_warn("%s", text);
}

/* ---- device numbers and character devices ---- */

int rtc_pf_alloc_chrdev_region(uint32_t *base, unsigned int first_minor, unsigned int count, const char *name)
{
	dev_t dev;
	int err = alloc_chrdev_region(&dev, first_minor, count, name);

	if (err == 0)
		*base = dev;
	return err;
}

void rtc_pf_unregister_chrdev_region(uint32_t base, unsigned int count)
{
	unregister_chrdev_region(base, count);
}

struct cdev *rtc_pf_cdev_alloc(void)
{
	return cdev_alloc();
}

/*
 * The kernel's file operations for each framework table handed to
 * cdev_set_ops. A slot, once filled, never changes and is never freed
 * before the module's exit: a character device and its open files keep
 * pointing at it until then, and the kernel pins the module while any file
 * is open.
 *
 * The table is allocated, not static: the kernel reads it on every command
 * (the file's unlocked_ioctl), and on MIPS a module's own data lies in
 * mapped memory, where that read costs a TLB entry and, missing, a refill
 * on every call; allocated memory is unmapped there.
 */
#define RTC_LINUX_FOPS_SLOTS 4

struct rtc_linux_fops {
	const struct rtc_pf_fops *pf;
	struct file_operations fops;
};

static struct rtc_linux_fops *rtc_linux_fops_table; /* RTC_LINUX_FOPS_SLOTS, from start to exit */
static DEFINE_MUTEX(rtc_linux_fops_lock);

static const struct file_operations *rtc_linux_fops_for(const struct rtc_pf_fops *pf)
{
	const struct file_operations *found = NULL;
	int i;

	mutex_lock(&rtc_linux_fops_lock);
	for (i = 0; i < RTC_LINUX_FOPS_SLOTS && found == NULL; ++i) {
		struct rtc_linux_fops *slot = &rtc_linux_fops_table[i];

		if (slot->pf == NULL) {
			slot->fops.owner = pf->owner;
			slot->fops.open = pf->open;
			slot->fops.release = pf->release;
			slot->fops.unlocked_ioctl = pf->unlocked_ioctl;
			/* No command's argument depends on the program's pointer size. */
			slot->fops.compat_ioctl = compat_ptr_ioctl;
			slot->pf = pf;
		}
		if (slot->pf == pf)
			found = &slot->fops;
	}
	mutex_unlock(&rtc_linux_fops_lock);
	WARN_ONCE(found == NULL, "rtc: more than %d file operation tables\n", RTC_LINUX_FOPS_SLOTS);
	return found;
}

void rtc_pf_cdev_set_ops(struct cdev *cdev, const struct rtc_pf_fops *fops)
{
	cdev->ops = rtc_linux_fops_for(fops);
	cdev->owner = fops->owner;
}

int rtc_pf_cdev_add(struct cdev *cdev, uint32_t devno, unsigned int count)
{
	return cdev_add(cdev, devno, count);
}

void rtc_pf_cdev_del(struct cdev *cdev)
{
	cdev_del(cdev);
}

/* ---- the class and its nodes ---- */

/* struct rtc_pf_class is never completed: it is the kernel's struct class. */
static struct class *rtc_linux_class(struct rtc_pf_class *cls)
{
	return (struct class *)cls;
}

struct rtc_pf_class *rtc_pf_class_create(const char *name)
{
	return (struct rtc_pf_class *)rtc_compat_class_create(name);
}

void rtc_pf_class_destroy(struct rtc_pf_class *cls)
{
	if (!IS_ERR_OR_NULL(cls))
		class_destroy(rtc_linux_class(cls));
}

struct device *rtc_pf_device_create(struct rtc_pf_class *cls, uint32_t devno, const char *name)
{
	return device_create(rtc_linux_class(cls), NULL, devno, NULL, "%s", name);
}

void rtc_pf_device_destroy(struct rtc_pf_class *cls, uint32_t devno)
{
	device_destroy(rtc_linux_class(cls), devno);
}

uint32_t rtc_pf_inode_devno(const struct inode *inode)
{
	return inode->i_rdev;
}

void rtc_pf_file_set_private(struct file *file, void *data)
{
	file->private_data = data;
}

/* ---- attribute files ---- */

/*
 * A framework group as the kernel sees it: one block holding the kernel's
 * group, its attribute list and the attributes, made at create and freed
 * after remove, when the kernel no longer runs any of their callbacks.
 */
struct rtc_linux_group {
	struct list_head link;
	struct kobject *kobj;
	const struct rtc_pf_attr_group *pf;
	struct attribute_group grp;
	struct attribute **attrs; /* NULL-terminated, in the same block */
	struct kobj_attribute kattrs[];
};

static LIST_HEAD(rtc_linux_groups);
static DEFINE_MUTEX(rtc_linux_groups_lock);

int rtc_pf_sysfs_create_group(struct kobject *kobj, const struct rtc_pf_attr_group *grp)
{
	struct rtc_linux_group *g;
	size_t n = 0, i;
	int err;

	if (grp->attrs == NULL)
		return -EINVAL;
	while (grp->attrs[n] != NULL)
		++n;
	g = kzalloc(struct_size(g, kattrs, n) + (n + 1) * sizeof(struct attribute *), GFP_KERNEL);
	if (g == NULL)
		return -ENOMEM;
	g->kobj = kobj;
	g->pf = grp;
	g->attrs = (struct attribute **)&g->kattrs[n];
	for (i = 0; i < n; ++i) {
		struct kobj_attribute *ka = &g->kattrs[i];

		sysfs_attr_init(&ka->attr);
		ka->attr.name = grp->attrs[i]->name;
		ka->attr.mode = grp->attrs[i]->mode;
		ka->show = grp->attrs[i]->show;
		g->attrs[i] = &ka->attr;
	}
	g->grp.name = grp->name;
	g->grp.attrs = g->attrs;

	mutex_lock(&rtc_linux_groups_lock);
	err = sysfs_create_group(kobj, &g->grp);
	if (err == 0)
		list_add_tail(&g->link, &rtc_linux_groups);
	mutex_unlock(&rtc_linux_groups_lock);
	if (err != 0)
		kfree(g);
	return err;
}

void rtc_pf_sysfs_remove_group(struct kobject *kobj, const struct rtc_pf_attr_group *grp)
{
	struct rtc_linux_group *g, *found = NULL;

	mutex_lock(&rtc_linux_groups_lock);
	list_for_each_entry(g, &rtc_linux_groups, link) {
		if (g->kobj == kobj && g->pf == grp) {
			found = g;
			list_del(&g->link);
			break;
		}
	}
	mutex_unlock(&rtc_linux_groups_lock);
	if (found == NULL) {
		/* The kernel only warns on removing a group that is not there; so do we. */
		pr_warn("rtc: no attribute group to remove on %s\n", kobject_name(kobj));
		return;
	}
	/* Returns once no show callback of the group runs any more. */
	sysfs_remove_group(kobj, &found->grp);
	kfree(found);
}

int rtc_pf_scnprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list ap;
	int n;

	va_start(ap, fmt);
	n = vscnprintf(buf, size, fmt, ap);
	va_end(ap);
	return n;
}

/* ---- user memory ---- */

/*
 * The core copies out a status word or a time record, and nothing else on
 * its commands' paths. Each goes out through the kernel's own call for what
 * it is, with the object's type: put_user of the word (one store under the
 * kernel's fault handling, no call into the generic copy), copy_to_user of
 * the struct rtc_time_info. Any other size, which no command copies, is the
 * kernel's copy of a size known at run time, with its run-time check of the
 * object's extent (hardened user copies).
 */
static unsigned long rtc_linux_put_word(void __user *to, const uint32_t *word)
{
	return put_user(*word, (uint32_t __user *)to) == 0 ? 0 : sizeof(*word);
}

static unsigned long rtc_linux_copy_time(void __user *to, const struct rtc_time_info *time)
{
	return copy_to_user(to, time, sizeof(*time));
}

unsigned long rtc_pf_copy_to_user(unsigned long to, const void *from, unsigned long n)
{
	void __user *uto = (void __user *)to;

	switch (n) {
	case sizeof(uint32_t):
		return rtc_linux_put_word(uto, from);
	case sizeof(struct rtc_time_info):
		return rtc_linux_copy_time(uto, from);
	default:
		return copy_to_user(uto, from, n);
	}
}

unsigned long rtc_pf_copy_from_user(void *to, unsigned long from, unsigned long n)
{
	/* What could not be copied is zeroed, as the interface requires. */
	return rtc_compat_copy_from_user(to, (const void __user *)from, n);
}

/* ---- module entry points ---- */

/*
 * A failed start gives the framework's own code, which is no errno; the
 * loader hands the start result to the user as one, so the code is logged
 * whole and the failed kernel call's own errno goes back.
 */
static int __init rtc_linux_init(void)
{
	int r;

	rtc_linux_fops_table = kcalloc(RTC_LINUX_FOPS_SLOTS, sizeof(*rtc_linux_fops_table), GFP_KERNEL);
	if (rtc_linux_fops_table == NULL)
		return -ENOMEM;
	r = rtc_module_init();
	if (r == 0)
		return 0;
	kfree(rtc_linux_fops_table);
	pr_err("rtc: start failed, code 0x%x\n", (unsigned int)r);
	return rtc_module_start_errno();
}

static void __exit rtc_linux_exit(void)
{
	rtc_module_exit();
	kfree(rtc_linux_fops_table);
}

module_init(rtc_linux_init);
module_exit(rtc_linux_exit);

/*
 * The calls other modules may make. drv_rtc_get_capability stays private:
 * the capability word is for user programs, through the device file's
 * command, and the exported set is the framework's fixed kernel ABI.
 *
 * They are defined by the C++ core, which neither the kernel's export
 * macro nor genksyms (which computes each export's version CRC from its C
 * declaration) can read: each export follows its declaration, as
 * <rtc/rtc.h> and <rtc/rtc_time.h> give it (the compiler holds the two
 * alike).
 */
struct rtc_desc *rtc_chip_find_by_name(const char *chip_name);
EXPORT_SYMBOL(rtc_chip_find_by_name);

struct rtc_driver *rtc_driver_find_by_name(const char *drv_name);
EXPORT_SYMBOL(rtc_driver_find_by_name);

int rtc_driver_register(struct rtc_driver *drv);
EXPORT_SYMBOL(rtc_driver_register);

int rtc_driver_unregister(const char *drv_name);
EXPORT_SYMBOL(rtc_driver_unregister);

int rtc_device_create(struct rtc_chip_cfg *cfg);
EXPORT_SYMBOL(rtc_device_create);

int rtc_device_destroy(const char *chip_name);
EXPORT_SYMBOL(rtc_device_destroy);

int drv_rtc_set_time(const char *chip_name, const rtc_time_info *time);
EXPORT_SYMBOL(drv_rtc_set_time);

int drv_rtc_get_time(const char *chip_name, rtc_time_info *time);
EXPORT_SYMBOL(drv_rtc_get_time);

int drv_rtc_get_batteryalarm(const char *chip_name, uint32_t *alarm);
EXPORT_SYMBOL(drv_rtc_get_batteryalarm);

int drv_rtc_get_temperature(const char *chip_name, uint32_t *temperature);
EXPORT_SYMBOL(drv_rtc_get_temperature);

int drv_rtc_clear_halt(const char *chip_name);
EXPORT_SYMBOL(drv_rtc_clear_halt);

int drv_rtc_read_reg(const char *chip_name, uint32_t reg, uint32_t *value);
EXPORT_SYMBOL(drv_rtc_read_reg);

int drv_rtc_write_reg(const char *chip_name, uint32_t reg, uint32_t value);
EXPORT_SYMBOL(drv_rtc_write_reg);

int rtc_time_carry_by_second_bcd(rtc_time_info *time);
EXPORT_SYMBOL(rtc_time_carry_by_second_bcd);

struct kobject *rtc_get_diag_kobject(void);
EXPORT_SYMBOL(rtc_get_diag_kobject);

MODULE_DESCRIPTION("Real-time-clock framework: clock chips, their drivers and device files");
MODULE_VERSION(RTC_VERSION_BANNER);
MODULE_LICENSE("Dual BSD/GPL");
