/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The framework's result codes, for everyone who must tell them apart:
 * the core that makes them, kernel callers and user programs that receive
 * them, and the tests that expect them. A code names its operation and the
 * check that failed, so a caller can say in words what went wrong without
 * a table of magic numbers of its own.
 *
 * Plain C with no library calls, so kernel C, user programs and C++ can
 * all include it; everything is a macro or static inline.
 */
#ifndef RTC_RTC_RESULT_H
#define RTC_RTC_RESULT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Operation numbers. 10, 11 and 13 are not used. */
enum rtc_result_op {
	RTC_OP_DEVICE_CREATE = 0,
	RTC_OP_DEVICE_DESTROY = 1,
	RTC_OP_DRIVER_REGISTER = 2,
	RTC_OP_DRIVER_UNREGISTER = 3,
	RTC_OP_SET_TIME = 4,
	RTC_OP_GET_TIME = 5,
	RTC_OP_GET_BATTERYALARM = 6,
	RTC_OP_GET_TEMPERATURE = 7,
	RTC_OP_CLEAR_HALT = 8,
	RTC_OP_GET_CAPABILITY = 9,
	RTC_OP_MODULE_START = 12,
	RTC_OP_IOCTL = 14,
};

#define RTC_CODE_BASE	    0x3A100000
#define RTC_CODE_OP_SCALE   0x4000
#define RTC_CODE_STEP_SCALE 0x100
/* Every operation has fewer than 64 steps: op * 0x4000 leaves 6 bits of step. */
#define RTC_CODE_STEPS (RTC_CODE_OP_SCALE / RTC_CODE_STEP_SCALE)
#define RTC_CODE_OPS   16

/*
 * The code of step `step` of operation `op`; low is 0, or the low byte of
 * the negative errno of the kernel call that failed at that step. An
 * integer constant expression, so it can label a case or a table entry.
 */
#define RTC_CODE(op, step, low)                                                                              \
	(-(RTC_CODE_BASE + (op)*RTC_CODE_OP_SCALE + (step)*RTC_CODE_STEP_SCALE + (low)))

static inline int rtc_code(int op, int step)
{
	return RTC_CODE(op, step, 0);
}

/* The code of a step whose kernel call failed with the negative errno err. */
static inline int rtc_code_errno(int op, int step, long err)
{
	return RTC_CODE(op, step, (int)((unsigned long)err & 0xFF));
}

/*
 * 1 when code is one the framework makes itself, with its operation, step
 * and low byte stored through the pointers that are not NULL; 0 for
 * anything else (success, an errno, a driver's own value).
 */
static inline int rtc_code_split(long code, int *op, int *step, int *low)
{
	long v = -code - RTC_CODE_BASE;

	if (code >= 0 || v < 0 || v >= (long)RTC_CODE_OPS * RTC_CODE_OP_SCALE)
		return 0;
	if (op != 0)
		*op = (int)(v / RTC_CODE_OP_SCALE);
	if (step != 0)
		*step = (int)(v % RTC_CODE_OP_SCALE / RTC_CODE_STEP_SCALE);
	if (low != 0)
		*low = (int)(v % RTC_CODE_STEP_SCALE);
	return 1;
}

/* The framework's own conventions for results that are not codes. */
#define RTC_RESULT_TIME_INVALID (-1)  /* a time record that does not convert or validate */
#define RTC_RESULT_EFAULT	(-14) /* a failed user copy; a set-time record that does not validate */
#define RTC_RESULT_ENODEV	(-19) /* a device file with no chip, or a chip with no driver */
#define RTC_RESULT_ENAMETOOLONG (-36) /* the one-second carry given no record */

/* What an operation is, in words: "get temperature"; NULL for an unused number. */
static inline const char *rtc_op_text(int op)
{
	switch (op) {
	case RTC_OP_DEVICE_CREATE:
		return "create chip";
	case RTC_OP_DEVICE_DESTROY:
		return "remove chip";
	case RTC_OP_DRIVER_REGISTER:
		return "register driver";
	case RTC_OP_DRIVER_UNREGISTER:
		return "unregister driver";
	case RTC_OP_SET_TIME:
		return "set time";
	case RTC_OP_GET_TIME:
		return "get time";
	case RTC_OP_GET_BATTERYALARM:
		return "get battery alarm";
	case RTC_OP_GET_TEMPERATURE:
		return "get temperature";
	case RTC_OP_CLEAR_HALT:
		return "clear halt";
	case RTC_OP_GET_CAPABILITY:
		return "get capability";
	case RTC_OP_MODULE_START:
		return "module start";
	case RTC_OP_IOCTL:
		return "device command";
	default:
		return 0;
	}
}

/*
 * What failed at a step, in words: "the driver has no entry point for it";
 * NULL for a step the operation does not have.
 */
static inline const char *rtc_step_text(int op, int step)
{
	/* The six by-name calls share their first checks. */
	static const char *const by_name[] = {
		"a NULL name or record",
		"no chip of that name",
		"the chip has no driver",
	};

	switch (op) {
	case RTC_OP_DEVICE_CREATE:
		switch (step) {
		case 0:
			return "a NULL chip record";
		case 1:
			return "an invalid chip name";
		case 2:
			return "an invalid driver name";
		case 3:
			return "a chip of that name exists";
		case 4:
			return "no memory for the chip";
		case 5:
			return "all device numbers are in use";
		case 6:
			return "no character device could be allocated";
		case 7:
			return "the character device could not be added";
		case 8:
			return "the device node could not be created";
		default:
			return 0;
		}
	case RTC_OP_DEVICE_DESTROY:
		return step == 0 ? "no chip of that name" : 0;
	case RTC_OP_DRIVER_REGISTER:
		switch (step) {
		case 0:
			return "a NULL driver record, name or entry-point table";
		case 1:
			return "an invalid driver name";
		case 2:
			return "a driver of that name is registered";
		default:
			return 0;
		}
	case RTC_OP_DRIVER_UNREGISTER:
		switch (step) {
		case 0:
			return "a NULL or empty driver name";
		case 1:
			return "no driver of that name is registered";
		default:
			return 0;
		}
	case RTC_OP_SET_TIME:
		if (step >= 0 && step < 3)
			return by_name[step];
		switch (step) {
		case 3:
			return "the time is not a valid clock time";
		case 4:
			return "the driver has no entry point for it";
		default:
			return 0;
		}
	case RTC_OP_GET_TIME:
	case RTC_OP_GET_BATTERYALARM:
	case RTC_OP_GET_TEMPERATURE:
	case RTC_OP_CLEAR_HALT:
	case RTC_OP_GET_CAPABILITY:
		if (step >= 0 && step < 3)
			return op == RTC_OP_CLEAR_HALT && step == 0 ? "a NULL name" : by_name[step];
		return step == 3 ? "the driver has no entry point for it" : 0;
	case RTC_OP_MODULE_START:
		switch (step) {
		case 0:
			return "the device class could not be created";
		case 1:
			return "no device numbers could be reserved";
		default:
			return 0;
		}
	case RTC_OP_IOCTL:
		switch (step) {
		case 0:
			return "no such command";
		case 1:
			return "the driver has no entry point for it";
		default:
			return 0;
		}
	default:
		return 0;
	}
}

#ifdef __cplusplus
}
#endif

#endif /* RTC_RTC_RESULT_H */
