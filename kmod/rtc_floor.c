// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The floor under the rtc device file's get-capability command, for the
 * kernel-side benchmark only: /dev/rtc_floor answers RTC_IOCTL_GET_CAPABILITY
 * with just what any framework that lets a driver answer must do, and
 * nothing else: take the device's mutex, make one indirect call to a driver
 * entry point that returns a word, copy the 4 bytes to the program, release.
 * No lookup, no log, no other command. What rtc.ko costs above this is
 * what its own design costs.
 */
#include <linux/fs.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/uaccess.h>

#include <rtc/rtc_ioctl.h>

struct floor_dev;

struct floor_ops {
	int (*get_word)(struct floor_dev *dev, u32 *word);
};

struct floor_dev {
	struct miscdevice misc; /* the open file's private data points here */
	struct mutex lock;
	const struct floor_ops *ops;
};

/* The driver entry point: a constant word, as the CMOS clock driver's answer is. */
static int floor_get_word(struct floor_dev *dev, u32 *word)
{
	*word = 0xb;
	return 0;
}

static const struct floor_ops floor_ops = {
	.get_word = floor_get_word,
};

static long floor_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	struct floor_dev *dev = container_of(file->private_data, struct floor_dev, misc);
	const struct floor_ops *ops;
	u32 word;
	int r;

	if (cmd != RTC_IOCTL_GET_CAPABILITY)
		return -ENOTTY;
	mutex_lock(&dev->lock);
	/* Read at run time, as a binding is: the call stays indirect. */
	ops = READ_ONCE(dev->ops);
	r = ops->get_word(dev, &word);
	if (r == 0 && copy_to_user((void __user *)arg, &word, sizeof(word)) != 0)
		r = -EFAULT;
	mutex_unlock(&dev->lock);
	return r;
}

static const struct file_operations floor_fops = {
	.owner = THIS_MODULE,
	.unlocked_ioctl = floor_ioctl,
};

static struct floor_dev floor_dev = {
	.misc = {
		.minor = MISC_DYNAMIC_MINOR,
		.name = "rtc_floor",
		.fops = &floor_fops,
	},
};

static int __init floor_init(void)
{
	mutex_init(&floor_dev.lock);
	WRITE_ONCE(floor_dev.ops, &floor_ops);
	return misc_register(&floor_dev.misc);
}

static void __exit floor_exit(void)
{
	misc_deregister(&floor_dev.misc);
}

module_init(floor_init);
module_exit(floor_exit);

MODULE_DESCRIPTION("Benchmark floor: a mutex, one indirect call and a 4-byte copy per ioctl");
MODULE_LICENSE("Dual BSD/GPL");
