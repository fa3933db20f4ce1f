// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * Every command on every chip through the device files, with good, NULL
 * and invalid arguments and the chip models' scripted faults; the words'
 * byte order; the models' fault parameters refusing what is not a fault.
 */
#include "e2e.h"
#include "../../tests/conformance/ioctl_row.h"

/* The rows the host's unit tests run too (tests/conformance), in their order. */
static const struct rtc_ioctl_row kIoctlCases[] = {
#include "../../tests/conformance/ioctl.def"
};

void check_ioctls(void)
{
	size_t i;

	for (i = 0; i < sizeof(kIoctlCases) / sizeof(kIoctlCases[0]); ++i) {
		const struct rtc_ioctl_row *c = &kIoctlCases[i];
		char path[64];
		union {
			rtc_time_info t;
			uint32_t word;
			unsigned char bytes[16];
		} buf;
		int fd;
		long r;

		memset(&buf, 0xA5, sizeof(buf));
		if (c->arg == RTC_ARG_BAD_TIME)
			buf.t = (rtc_time_info){0, 0, 0, 12, 1, 1, 13, 24};
		if (c->arg == RTC_ARG_NOW)
			buf.t = guest_info_from_seconds(time(NULL));
		if (c->fault != NULL) {
			char module[64];
			const char *param = strchr(c->fault_param, ' ');
			int fr;

			snprintf(module, sizeof(module), "%.*s", (int)(param - c->fault_param),
				 c->fault_param);
			fr = write_param(module, param + 1, c->fault);
			if (fr != 0) {
				check(false, c->name, "writing \"%s\" to %s: %s", c->fault, c->fault_param,
				      strerror(-fr));
				continue;
			}
		}
		int bcd_before = log_count("elog ch17 L2: time_bcd:");
		snprintf(path, sizeof(path), "/dev/%s", c->chip);
		fd = open(path, O_RDWR | O_CLOEXEC);
		if (fd < 0) {
			check(false, c->name, "open %s: %s", path, strerror(errno));
			continue;
		}
		time_t before = time(NULL);
		r = do_ioctl(fd, c->cmd, c->arg == RTC_ARG_NULL ? NULL : &buf);
		time_t now = time(NULL);
		close(fd);
		int bcd_lines = log_count("elog ch17 L2: time_bcd:") - bcd_before;
		bool ok = r == c->result && bcd_lines == c->bcd_lines;
		if (ok && r == 0 && c->cmd == RTC_IOCTL_GET_TIME)
			ok = info_valid(&buf.t);
		if (ok && r == 0 && c->word >= 0)
			ok = buf.word == (uint32_t)c->word;
		/*
		 * The chip was read at some moment between before and now, and a
		 * chip set from the system clock keeps whole seconds, so it may be
		 * a second behind then; a read that the machine's load stretched
		 * over a second is still a right one.
		 */
		if (ok && c->near_now)
			ok = info_seconds(&buf.t) >= before - 1 && info_seconds(&buf.t) <= now + 1;
		check(ok, c->name,
		      "result %ld (0x%lx), want %ld; word 0x%x; %d time_bcd lines, want %d; "
		      "time %ld, system %ld",
		      r, (unsigned long)r, c->result, buf.word, bcd_lines, c->bcd_lines,
		      (long)info_seconds(&buf.t), (long)now);
	}
}

/*
 * A word reaches the program in the processor's byte order, whatever the
 * kernel and the driver do with it on the way: the capability word 0xB is
 * 00 00 00 0b in memory on the big-endian board and 0b 00 00 00 on a PC.
 * The bytes below are the big-endian ones; a little-endian machine expects
 * them reversed.
 */
void check_byte_order(void)
{
	static const struct {
		const char *chip;
		unsigned int cmd;
		const char *what;
		unsigned char be[4];
	} cases[] = {
		{"cmos0", RTC_IOCTL_GET_CAPABILITY, "capability word", {0x00, 0x00, 0x00, 0x0b}},
		{"hclk0", RTC_IOCTL_GET_CAPABILITY, "capability word", {0x00, 0x00, 0x00, 0x0f}},
		{"tcxo0", RTC_IOCTL_GET_TEMPERATURE, "temperature word", {0x00, 0x00, 0x09, 0xc4}},
	};
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	static const char order[] = "big";
	const bool big = true;
#else
	static const char order[] = "little";
	const bool big = false;
#endif
	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
		unsigned char want[4], bytes[4];
		char path[64], name[160];
		int fd;
		long r;

		for (int k = 0; k < 4; ++k)
			want[k] = cases[i].be[big ? k : 3 - k];
		snprintf(path, sizeof(path), "/dev/%s", cases[i].chip);
		snprintf(name, sizeof(name), "%s %s arrives %s-endian (%02x %02x %02x %02x)", cases[i].chip,
			 cases[i].what, order, want[0], want[1], want[2], want[3]);
		fd = open(path, O_RDONLY | O_CLOEXEC);
		memset(bytes, 0xA5, sizeof(bytes));
		r = fd >= 0 ? do_ioctl(fd, cases[i].cmd, bytes) : -errno;
		if (fd >= 0)
			close(fd);
		check(r == 0 && memcmp(bytes, want, sizeof(want)) == 0, name,
		      "result %ld, bytes %02x %02x %02x %02x", r, bytes[0], bytes[1], bytes[2], bytes[3]);
	}
}

/* The models refuse what is not a fault for a chip they drive. */
void check_fault_params(void)
{
	static const struct {
		const char *module, *param, *text;
		int result;
	} cases[] = {
		{"hclk_model", "garble_reads", "ghost0 1", -ENODEV},
		{"hclk_model", "fail_reads", "tcxo0 1 5", -ENODEV},
		{"tcxo_model", "garble_reads", "tcxo0", -EINVAL},
		{"tcxo_model", "fail_reads", "tcxo0 1 0", -EINVAL},
		{"tcxo_model", "fail_reads", "tcxo0 1 4096", -EINVAL},
		{"hclk_model", "fail_reads", "hclk0 0", 0},
		{"tcxo_model", "garble_reads", "tcxo0 0", 0},
	};

	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
		char name[160];
		int r = write_param(cases[i].module, cases[i].param, cases[i].text);

		snprintf(name, sizeof(name), "%s %s \"%s\" gives %s", cases[i].module, cases[i].param,
			 cases[i].text, cases[i].result == 0 ? "success" : strerror(-cases[i].result));
		check(r == cases[i].result, name, "%d (%s)", r, strerror(-r));
	}
}
