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
 *
 * The descriptor is reached as ours reaches it, in one load: the open file's
 * private data is the descriptor itself. It is held as a file of ours holds
 * it: the floor keeps the chip's own device file open from load to unload,
 * and that file's reference keeps the descriptor (unbound, once the chip is
 * removed) for as long as the floor may use it.
 */
#include <linux/err.h>
#include <linux/fs.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/uaccess.h>

#include <rtc/rtc.h>
#include <rtc/rtc_ioctl.h>

static char *chip = "cmos0";
module_param(chip, charp, 0444);
MODULE_PARM_DESC(chip, "the chip whose mutex and driver entry the floor uses");

/* The chip's device file, open while the floor is loaded, and its descriptor. */
static struct file *floor_chip_file;
static struct rtc_desc *floor_desc;

/* The chip's rtc_pf_mutex is a struct mutex exactly (rtc.ko checks so at build). */
static struct mutex *floor_chip_mutex(struct rtc_desc *desc)
{
	return (struct mutex *)desc->rtc_mutex.opaque.bytes;
}

static int floor_open(struct inode *inode, struct file *file)
{
	file->private_data = floor_desc;
	return 0;
}

static long floor_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	struct rtc_desc *desc = file->private_data;
	const struct rtc_drv_ops *ops;
	uint32_t word = 0; /* what the program gets is never this stack's old contents */
	int r;

	if (cmd != RTC_IOCTL_GET_CAPABILITY)
		return -ENOTTY;
	mutex_lock(floor_chip_mutex(desc));
	ops = READ_ONCE(desc->ops);
	if (ops == NULL)
		r = -ENODEV; /* unbound, or the chip removed */
	else if (ops->get_capability == NULL)
		r = -EOPNOTSUPP; /* a driver bound since the load may lack the entry */
	else
		r = ops->get_capability(desc, &word);
	/* The kernel's cheapest 4-byte copy to the program, as ours makes it. */
	if (r == 0 && copy_to_user((void __user *)arg, &word, sizeof(word)) != 0)
		r = -EFAULT;
	mutex_unlock(floor_chip_mutex(desc));
	return r;
}

static const struct file_operations floor_fops = {
	.owner = THIS_MODULE,
	.open = floor_open,
	.unlocked_ioctl = floor_ioctl,
};

static struct miscdevice floor_misc = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = "rtc_floor",
	.fops = &floor_fops,
};

static int __init floor_init(void)
{
	char path[sizeof("/dev/") + 32]; /* a chip name is 1..32 bytes */
	struct file *f;
	int r;

	if (snprintf(path, sizeof(path), "/dev/%s", chip) >= (int)sizeof(path))
		return -ENAMETOOLONG;
	f = filp_open(path, O_RDONLY, 0);
	if (IS_ERR(f)) {
		pr_err("rtc_floor: %s does not open: %ld\n", path, PTR_ERR(f));
		return PTR_ERR(f);
	}
	/*
	 * rtc.ko's open keeps the chip's descriptor, with a reference, as the
	 * file's private data; a node that is not that chip's is refused.
	 */
	if (f->private_data == NULL || f->private_data != rtc_chip_find_by_name(chip)) {
		pr_err("rtc_floor: %s is not the device file of chip %s\n", path, chip);
		r = -ENODEV;
		goto close_chip;
	}
	floor_chip_file = f;
	floor_desc = f->private_data;
	r = misc_register(&floor_misc);
	if (r == 0)
		return 0;
close_chip:
	filp_close(f, NULL);
	return r;
}

static void __exit floor_exit(void)
{
	misc_deregister(&floor_misc);
	filp_close(floor_chip_file, NULL);
}

module_init(floor_init);
module_exit(floor_exit);

MODULE_DESCRIPTION("Benchmark floor: a mutex, one indirect call into a driver and a 4-byte copy per ioctl");
MODULE_LICENSE("Dual BSD/GPL");
