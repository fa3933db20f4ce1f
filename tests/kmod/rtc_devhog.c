// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * A test module for the end-to-end test: at load it takes every character
 * device number region the kernel hands out dynamically, one minor at a
 * time, until the kernel refuses, and gives them all back at unload. While
 * it is loaded, rtc's start fails for real at its device-number step, which
 * shows which errno the loader passes on. It depends on nothing of rtc's, so
 * it loads before rtc does.
 */
#include <linux/fs.h>
#include <linux/kdev_t.h>
#include <linux/module.h>

/* More than any kernel has dynamic majors (4.4: 254 at most; 6.x: 149). */
#define DEVHOG_MAX 512

static dev_t devhog_regions[DEVHOG_MAX];
static int devhog_count;

static int __init devhog_init(void)
{
	int r = 0;

	while (devhog_count < DEVHOG_MAX) {
		r = alloc_chrdev_region(&devhog_regions[devhog_count], 0, 1, "rtc_devhog");
		if (r != 0)
			break;
		++devhog_count;
	}
	pr_info("rtc_devhog: holding %d regions, the next one gave %d\n", devhog_count, r);
	return 0;
}

static void __exit devhog_exit(void)
{
	while (devhog_count > 0)
		unregister_chrdev_region(devhog_regions[--devhog_count], 1);
}

module_init(devhog_init);
module_exit(devhog_exit);
MODULE_DESCRIPTION("Holds every dynamic character device number, for the rtc end-to-end test");
MODULE_LICENSE("Dual BSD/GPL");
