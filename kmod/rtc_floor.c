// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The floor under the rtc device file's get-capability command, for the
 * kernel-side benchmark only: /dev/rtc_floor answers RTC_IOCTL_GET_CAPABILITY
 * with just what any framework that lets a driver answer must do, and
 * nothing else: take a mutex, make one indirect call to a driver entry
 * point that returns a word, copy the 4 bytes to the program, release. No
 * lookup, no log, no other command. What rtc.ko costs above this is what
 * its own design costs.
 *
 * The mutex and the entry point are the real ones: the chip's own mutex
 * and the get-capability entry of the driver bound to the chip named by the
 * parameter chip, read under that mutex, as our command reads them. That
 * keeps the floor safe while drivers bind and unbind, and it calls into the
 * driver's own module as ours does: a stand-in entry inside this module
 * would share this module's pages, and on MIPS a module's pages are mapped
 * memory, whose TLB refills are part of what a call into a driver costs.
 */
#include <linux/fs.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/uaccess.h>

#include <rtc/rtc.h>
#include <rtc/rtc_ioctl.h>

static char *chip = "cmos0";
module_param(chip, charp, 0444);
MODULE_PARM_DESC(chip, "the chip whose mutex and driver entry the floor uses");

/* Allocated, as a chip's descriptor is (module data is mapped memory on MIPS). */
struct floor_dev {
	struct miscdevice misc; /* the open file's private data points here */
	struct rtc_desc *desc;	/* lives as long as rtc.ko, which this module pins */
};

static struct floor_dev *floor_dev;

/* The chip's rtc_pf_mutex is a struct mutex exactly (rtc.ko checks so at build). */
static struct mutex *floor_chip_mutex(struct rtc_desc *desc)
{
	return (struct mutex *)desc->rtc_mutex.opaque.bytes;
}

static long floor_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	struct floor_dev *dev = container_of(file->private_data, struct floor_dev, misc);
	struct rtc_desc *desc = dev->desc;
	const struct rtc_drv_ops *ops;
	uint32_t word;
	int r = -ENODEV;

	if (cmd != RTC_IOCTL_GET_CAPABILITY)
		return -ENOTTY;
	mutex_lock(floor_chip_mutex(desc));
	ops = READ_ONCE(desc->ops);
	if (ops != NULL)
		r = ops->get_capability(desc, &word);
	/* The kernel's cheapest 4-byte copy to the program, as ours makes it. */
	if (r == 0 && copy_to_user((void __user *)arg, &word, sizeof(word)) != 0)
		r = -EFAULT;
	mutex_unlock(floor_chip_mutex(desc));
	return r;
}

static const struct file_operations floor_fops = {
	.owner = THIS_MODULE,
	.unlocked_ioctl = floor_ioctl,
};

static int __init floor_init(void)
{
	struct rtc_desc *desc = rtc_chip_find_by_name(chip);
	const struct rtc_drv_ops *ops = desc != NULL ? READ_ONCE(desc->ops) : NULL;
	int r;

	/* The driver the benchmark loads has the entry; the floor checks it once. */
	if (ops == NULL || ops->get_capability == NULL) {
		pr_err("rtc_floor: chip %s has no driver with a get-capability entry\n", chip);
		return -ENODEV;
	}
	floor_dev = kzalloc(sizeof(*floor_dev), GFP_KERNEL);
	if (floor_dev == NULL)
		return -ENOMEM;
	floor_dev->desc = desc;
	floor_dev->misc.minor = MISC_DYNAMIC_MINOR;
	floor_dev->misc.name = "rtc_floor";
	floor_dev->misc.fops = &floor_fops;
	r = misc_register(&floor_dev->misc);
	if (r != 0)
		kfree(floor_dev);
	return r;
}

static void __exit floor_exit(void)
{
	misc_deregister(&floor_dev->misc);
	kfree(floor_dev);
}

module_init(floor_init);
module_exit(floor_exit);

MODULE_DESCRIPTION("Benchmark floor: a mutex, one indirect call into a driver and a 4-byte copy per ioctl");
MODULE_LICENSE("Dual BSD/GPL");
