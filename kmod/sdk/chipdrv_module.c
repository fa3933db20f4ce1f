// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The kernel module around an out-of-tree chip driver: its init registers
 * the driver (DRIVER_load), its exit unregisters it (DRIVER_unload), as
 * the driver's own header declares them. rtc-driver.mk copies this file
 * into the driver's build as <driver>_module.c and compiles it with
 * CHIPDRV_MODULE=<driver>, so the driver source itself is the same one
 * that rtcsim loads as a shared object.
 */
#define pr_fmt(fmt) KBUILD_MODNAME ": " fmt

#include <linux/errno.h>
#include <linux/kernel.h>
#include <linux/module.h>

#ifndef CHIPDRV_MODULE
#error "CHIPDRV_MODULE (the driver's name) is set by rtc-driver.mk"
#endif

#define CHIPDRV_CAT_(a, b) a##b
#define CHIPDRV_CAT(a, b)  CHIPDRV_CAT_(a, b)

int CHIPDRV_CAT(CHIPDRV_MODULE, _load)(void);
int CHIPDRV_CAT(CHIPDRV_MODULE, _unload)(void);

static int __init chipdrv_module_init(void)
{
	int r = CHIPDRV_CAT(CHIPDRV_MODULE, _load)();

	if (r == 0)
		return 0;
	/* The framework's code whole; the loader only takes an errno. */
	pr_err("driver registration failed: %#x\n", (unsigned int)r);
	return r < 0 && r >= -4095 ? r : -EINVAL;
}

static void __exit chipdrv_module_exit(void)
{
	int r = CHIPDRV_CAT(CHIPDRV_MODULE, _unload)();

	if (r != 0)
		pr_err("driver unregistration failed: %#x\n", (unsigned int)r);
}

module_init(chipdrv_module_init);
module_exit(chipdrv_module_exit);
MODULE_LICENSE("Dual BSD/GPL");
MODULE_DESCRIPTION("rtc chip driver");
