// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The per-chip device file: open, release and the six ioctl commands. A
 * command holds the chip's mutex from before it is selected until its
 * result is known; every failure past that point but a chip found unbound
 * ends with one closing message. Messages name the chip by the
 * descriptor's own copy of its name: an open file may outlive the chip and
 * its configuration record.
 */
#include <rtc/rtc.h>
#include <rtc/rtc_ioctl.h>

#include "api/rtc_access.h"
#include "chardev/rtc_chardev.h"
#include "platform/pf_chrdev.h"
#include "platform/pf_uaccess.h"
#include "registry/rtc_lock.h"
#include "registry/rtc_log.h"
#include "registry/rtc_registry.h"
#include "registry/rtc_result_code.h"

namespace
{

constexpr unsigned long RTC_TIME_BYTES = sizeof(rtc_time_info);
constexpr unsigned long RTC_WORD_BYTES = sizeof(uint32_t);

constexpr int ioctl_code(int step)
{
	return rtc_code_of(RTC_OP_IOCTL, step);
}

/* The three commands that read a status word differ only in these. */
struct rtc_word_cmd {
	unsigned int cmd;
	int (*rtc_drv_ops::*slot)(rtc_desc *, uint32_t *);
	const char *copy_fail; /* at most one %s: the chip name */
};

constexpr rtc_word_cmd kWordCmds[] = {
	{RTC_IOCTL_GET_BATTERYALARM, &rtc_drv_ops::get_batteryalarm, "rtc %s get volt copy to user fail"},
	{RTC_IOCTL_GET_TEMPERATURE, &rtc_drv_ops::get_temperature,
	 "rtc ioctl get temperature copy to user fail"},
	{RTC_IOCTL_GET_CAPABILITY, &rtc_drv_ops::get_capability, "rtc ioctl get capability to user fail"},
};

// The messages of the failure paths are out of line and cold, so that the
// command path keeps its frame to what a successful command needs.
[[gnu::noinline, gnu::cold]] int rtc_drv_null(const rtc_desc *desc, unsigned int cmd)
{
	RTC_LOG(RTC_LOG_CH_RTC, RTC_LOG_FAIL, "rtc %s ioctl cmd %d drv null", rtc_chip_name(desc),
		static_cast<int>(cmd));
	return ioctl_code(1);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
[[gnu::noinline, gnu::cold]] int rtc_word_copy_fail(const rtc_word_cmd &c, const rtc_desc *desc)
{
	RTC_LOG(RTC_LOG_CH_RTC, RTC_LOG_FAIL, c.copy_fail, rtc_chip_name(desc));
	return RTC_RESULT_EFAULT;
}
#pragma GCC diagnostic pop

// The time commands are out of line with their buffers, each zero at the
// start of its call: the word commands' path zeroes and holds none of them.
[[gnu::noinline]] int rtc_cmd_set_time(rtc_desc *desc, const rtc_drv_ops *ops, unsigned int cmd,
				       unsigned long arg)
{
	struct {
		rtc_time_info bin;
		rtc_time_info bcd;
	} b = {};
	if (rtc_pf_copy_from_user(&b.bin, arg, RTC_TIME_BYTES) != 0) {
		RTC_LOG(RTC_LOG_CH_RTC, RTC_LOG_FAIL, "rtc %s ioctl set time copy from user fail",
			rtc_chip_name(desc));
		return RTC_RESULT_EFAULT;
	}
	if (rtc_time_bin_to_bcd(&b.bin, &b.bcd) != 0) {
		rtc_log_bad_time("rtc set time %s time to bcd check time fail", rtc_chip_name(desc), &b.bin);
		return RTC_RESULT_EFAULT;
	}
	if (ops->set_time == nullptr)
		return rtc_drv_null(desc, cmd);
	return ops->set_time(desc, &b.bcd);
}

[[gnu::noinline]] int rtc_cmd_get_time(rtc_desc *desc, const rtc_drv_ops *ops, unsigned int cmd,
				       unsigned long arg) RTC_REQUIRES(desc->rtc_mutex)
{
	if (ops->get_time == nullptr)
		return rtc_drv_null(desc, cmd);
	struct {
		rtc_time_info bin;
	} b = {};
	int r = drv_get_time_bin(desc, &b.bin);
	if (r != 0)
		return r;
	if (rtc_pf_copy_to_user(arg, &b.bin, RTC_TIME_BYTES) != 0) {
		RTC_LOG(RTC_LOG_CH_RTC, RTC_LOG_FAIL, "rtc %s get time copy to user fail",
			rtc_chip_name(desc));
		return RTC_RESULT_EFAULT;
	}
	return 0;
}

// Inline in each case, where its row is a constant.
[[gnu::always_inline]] inline int rtc_cmd_word(const rtc_word_cmd &c, rtc_desc *desc, const rtc_drv_ops *ops,
					       unsigned long arg)
{
	auto entry = ops->*c.slot;
	if (entry == nullptr)
		return rtc_drv_null(desc, c.cmd);
	uint32_t word = 0;
	// The driver runs before the address is tried: a bad address still costs a read.
	int r = entry(desc, &word);
	if (r != 0)
		return r;
	if (rtc_pf_copy_to_user(arg, &word, RTC_WORD_BYTES) != 0)
		return rtc_word_copy_fail(c, desc);
	return 0;
}

[[gnu::noinline, gnu::cold]] int rtc_no_such_cmd(const rtc_desc *desc, unsigned int cmd)
{
	RTC_LOG(RTC_LOG_CH_RTC, RTC_LOG_FAIL, "rtc %s ioctl no such cmd %d", rtc_chip_name(desc),
		static_cast<int>(cmd));
	return ioctl_code(0);
}

/* Runs one command with the chip's mutex held; 0 or the failure result. */
int rtc_ioctl_under_chip_mutex(rtc_desc *desc, const rtc_drv_ops *ops, unsigned int cmd, unsigned long arg)
	RTC_REQUIRES(desc->rtc_mutex)
{
	switch (cmd) {
	case RTC_IOCTL_SET_TIME:
		return rtc_cmd_set_time(desc, ops, cmd, arg);
	case RTC_IOCTL_GET_TIME:
		return rtc_cmd_get_time(desc, ops, cmd, arg);
	case RTC_IOCTL_CLEAR_HALT:
		if (ops->clear_halt == nullptr)
			return rtc_drv_null(desc, cmd);
		return ops->clear_halt(desc);
	// Each word command's row by its constant index, so that the compiler
	// folds the row into the case: no walk of the table, no load of the slot.
	case kWordCmds[0].cmd:
		return rtc_cmd_word(kWordCmds[0], desc, ops, arg);
	case kWordCmds[1].cmd:
		return rtc_cmd_word(kWordCmds[1], desc, ops, arg);
	case kWordCmds[2].cmd:
		return rtc_cmd_word(kWordCmds[2], desc, ops, arg);
	default:
		break;
	}
	static_assert(sizeof(kWordCmds) / sizeof(kWordCmds[0]) == 3, "a case for each word command");
	return rtc_no_such_cmd(desc, cmd);
}

[[gnu::noinline, gnu::cold]] int rtc_no_chip()
{
	RTC_LOG(RTC_LOG_CH_RTC, RTC_LOG_FAIL, "rtc ioctl no chip or no driver");
	return RTC_RESULT_ENODEV;
}

// The mutex is free, so the chip may be removed and its configuration
// record gone by now; the name comes from the descriptor, which the open
// file holds.
[[gnu::noinline, gnu::cold]] void rtc_cmd_failed(const rtc_desc *desc, unsigned int cmd, int result)
{
	RTC_LOG(RTC_LOG_CH_RTC, RTC_LOG_FAIL, "rtc %s cmd %d fail ret:%d", rtc_chip_name(desc),
		static_cast<int>(cmd), result);
}

} // namespace

extern "C" {

const struct rtc_pf_fops g_rtc_fops = {
	.owner = &__this_module,
	.open = rtc_open,
	.release = rtc_release,
	.unlocked_ioctl = rtc_ioctl,
};

int rtc_open(struct inode *inode, struct file *file)
{
	// The file holds a reference, so removing the chip never frees the
	// descriptor under it; the last release does.
	rtc_desc *desc = rtc_chip_get_by_devno(rtc_pf_inode_devno(inode));
	rtc_pf_file_set_private(file, desc);
	if (desc == nullptr) {
		RTC_LOG(RTC_LOG_CH_RTC, RTC_LOG_FAIL, "rtc open fail no chip");
		return RTC_RESULT_ENODEV;
	}
	return 0;
}

int rtc_release(struct inode *, struct file *file)
{
	auto *desc = static_cast<rtc_desc *>(rtc_pf_file_private(file));
	rtc_pf_file_set_private(file, nullptr);
	if (desc != nullptr)
		rtc_chip_put(desc);
	return 0;
}

long rtc_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	auto *desc = static_cast<rtc_desc *>(rtc_pf_file_private(file));
	if (desc == nullptr || rtc_ops_peek(desc) == nullptr)
		return rtc_no_chip();

	int result;
	{
		rtc_mutex_guard hold(&desc->rtc_mutex);
		// Read again under the mutex: unbinding clears ops under it, so a
		// driver that has gone is never entered. The chip is then as good
		// as unbound, and may be removed by now: no closing message.
		const rtc_drv_ops *ops = rtc_ops_peek(desc);
		if (ops == nullptr)
			return rtc_no_chip();
		result = rtc_ioctl_under_chip_mutex(desc, ops, cmd, arg);
	}
	if (result != 0)
		rtc_cmd_failed(desc, cmd, result);
	return result;
}

} /* extern "C" */
