// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The event-log module as the rtc framework meets it: channel registration
 * and one kernel-log line per message, "elog ch<channel> L<level>: <text>",
 * so that tests and people read the framework's messages with dmesg. A
 * message is written whether or not its channel is registered, and from
 * any context: formatting and printk neither sleep nor allocate.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/printk.h>
#include <linux/spinlock.h>

#include <elog.h>

#define ELOG_CHANNELS 64
#define ELOG_TEXT_MAX 256

static DEFINE_SPINLOCK(elog_lock);
static int elog_channels[ELOG_CHANNELS]; /* registered channel numbers */
static bool elog_used[ELOG_CHANNELS];

int elog_register(int channel, const char *name, int size)
{
	unsigned long flags;
	int i, free_slot = -1, err = 0;

	spin_lock_irqsave(&elog_lock, flags);
	for (i = 0; i < ELOG_CHANNELS; ++i) {
		if (elog_used[i] && elog_channels[i] == channel)
			err = -EEXIST;
		if (!elog_used[i] && free_slot < 0)
			free_slot = i;
	}
	if (err == 0 && free_slot < 0)
		err = -ENOSPC;
	if (err == 0) {
		elog_used[free_slot] = true;
		elog_channels[free_slot] = channel;
	}
	spin_unlock_irqrestore(&elog_lock, flags);
	if (err == 0)
		pr_info("elog: channel %d registered as %s, size %d\n", channel, name ? name : "(null)",
			size);
	return err;
}
EXPORT_SYMBOL(elog_register);

int elog_deregister(int channel)
{
	unsigned long flags;
	int i, err = -ENOENT;

	spin_lock_irqsave(&elog_lock, flags);
	for (i = 0; i < ELOG_CHANNELS; ++i) {
		if (elog_used[i] && elog_channels[i] == channel) {
			elog_used[i] = false;
			err = 0;
		}
	}
	spin_unlock_irqrestore(&elog_lock, flags);
	if (err == 0)
		pr_info("elog: channel %d deregistered\n", channel);
	return err;
}
EXPORT_SYMBOL(elog_deregister);

int elog_kernel(int channel, int level, int a3, const char *a4, const char *a5, int a6, const char *format,
		...)
{
	char text[ELOG_TEXT_MAX];
	va_list ap;

	if (format == NULL)
		return -EINVAL;
	va_start(ap, format);
	vscnprintf(text, sizeof(text), format, ap);
	va_end(ap);
	/* Failures at notice so they stand out; everything else at info. */
	if (level == 1)
		printk(KERN_NOTICE "elog ch%d L%d: %s\n", channel, level, text);
	else
		printk(KERN_INFO "elog ch%d L%d: %s\n", channel, level, text);
	return 0;
}
EXPORT_SYMBOL(elog_kernel);

static int __init elog_init(void)
{
	return 0;
}

static void __exit elog_exit(void) {}

module_init(elog_init);
module_exit(elog_exit);
MODULE_DESCRIPTION("Event log: channels and messages in the kernel log");
MODULE_LICENSE("Dual BSD/GPL");
