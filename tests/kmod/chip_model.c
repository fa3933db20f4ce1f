// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * A sample chip driver and its register-level chip model as one kernel
 * module, for scripted faults in the end-to-end test. This one source is
 * compiled once per model, with RTC_CHIP_MODEL set to the driver's prefix
 * (hclk, tcxo); the driver and model sources are linked in unchanged.
 *
 * The models' time runs from the kernel's real-time clock, so a chip set to
 * "now" keeps agreeing with the system's time. Faults are written to the
 * module's parameters, by chip name:
 *   echo "CHIP N [ERRNO]" > /sys/module/<model>_model/parameters/fail_reads
 *   echo "CHIP N"         > /sys/module/<model>_model/parameters/garble_reads
 * fail_reads: the chip's next N time reads fail with -ERRNO (default EIO);
 * garble_reads: the next N reads return a record with a non-decimal digit.
 * The framework retries a time read three times, so N < 3 is a glitch the
 * caller never sees.
 *
 * The fault counters are the chip model's harness hooks, meant for one writer:
 * a fault written while a read is in flight takes effect at the next read
 * or the one after, which is all a test script needs.
 */
#define pr_fmt(fmt) KBUILD_MODNAME ": " fmt

#include <linux/errno.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/timekeeping.h>

#ifndef RTC_CHIP_MODEL
#error "RTC_CHIP_MODEL (hclk or tcxo) must be defined for this object"
#endif

#define MODEL_STR_(x)	 #x
#define MODEL_STR(x)	 MODEL_STR_(x)
#define MODEL_CAT_(a, b) a##b
#define MODEL_CAT(a, b)	 MODEL_CAT_(a, b)
/* MODEL(_load) is hclk_load in the hclk model. */
#define MODEL(suffix) MODEL_CAT(RTC_CHIP_MODEL, suffix)

#include MODEL_STR(RTC_CHIP_MODEL.h)
#include MODEL_STR(MODEL(_model).h)

#define CHIP_NAME_MAX 32

/* The chip models' notion of now: the kernel's wall clock, in hundredths. */
static void model_now(void *ctx, uint32_t *seconds, uint32_t *hundredths)
{
	struct timespec64 ts;

	(void)ctx;
	ktime_get_real_ts64(&ts);
	*seconds = (uint32_t)ts.tv_sec;
	*hundredths = (uint32_t)(ts.tv_nsec / 10000000);
}

/* The hooks answer -19 for a chip the driver never initialised. */
static int hook_result(int r)
{
	return r == 0 ? 0 : -ENODEV;
}

static int set_fail_reads(const char *val, const struct kernel_param *kp)
{
	char chip[CHIP_NAME_MAX + 1];
	unsigned int n;
	int err = EIO;

	(void)kp;
	if (sscanf(val, "%32s %u %d", chip, &n, &err) < 2)
		return -EINVAL;
	/* Accepted either way round: "5" and "-5" both mean EIO. */
	if (err < 0)
		err = -err;
	if (err < 1 || err > 4095)
		return -EINVAL;
	return hook_result(MODEL(_fault_fail_reads)(chip, n, -err));
}

static int set_garble_reads(const char *val, const struct kernel_param *kp)
{
	char chip[CHIP_NAME_MAX + 1];
	unsigned int n;

	(void)kp;
	if (sscanf(val, "%32s %u", chip, &n) != 2)
		return -EINVAL;
	return hook_result(MODEL(_fault_garble_reads)(chip, n));
}

static const struct kernel_param_ops fail_reads_ops = {.set = set_fail_reads};
static const struct kernel_param_ops garble_reads_ops = {.set = set_garble_reads};
module_param_cb(fail_reads, &fail_reads_ops, NULL, 0200);
MODULE_PARM_DESC(fail_reads, "CHIP N [ERRNO]: the chip's next N time reads fail (default EIO)");
module_param_cb(garble_reads, &garble_reads_ops, NULL, 0200);
MODULE_PARM_DESC(garble_reads, "CHIP N: the chip's next N time reads return a non-decimal record");

static int __init model_init(void)
{
	int r;

	MODEL(_set_time_source)(model_now, NULL);
	r = MODEL(_load)();
	if (r != 0) {
		/* The framework's code whole; the loader only takes an errno. */
		pr_err("driver registration failed: %#x\n", (unsigned int)r);
		MODEL(_set_time_source)(NULL, NULL);
		return -EINVAL;
	}
	return 0;
}

static void __exit model_exit(void)
{
	int r = MODEL(_unload)();

	if (r != 0)
		pr_err("driver unregistration failed: %#x\n", (unsigned int)r);
	MODEL(_set_time_source)(NULL, NULL);
}

module_init(model_init);
module_exit(model_exit);
MODULE_LICENSE("Dual BSD/GPL");
MODULE_DESCRIPTION("the " MODEL_STR(RTC_CHIP_MODEL) " sample chip driver over its register-level chip model");
