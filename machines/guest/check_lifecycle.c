// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The modules' life and who may use them: the load order and a failed
 * start, the module description, the nodes and the listings, what an
 * unprivileged user may do, the unload refusals and the reverse unload,
 * and loading rtc again at once after its unload.
 */
#include "e2e.h"

/*
 * A start that fails for real: with every dynamic device number taken,
 * the device-number step fails with -EBUSY. The loader must get that errno
 * itself (the code's low byte, 0xf0, once reached it as 240), the code is
 * logged whole, and the class is gone again. Needs elog, diag and boardcfg.
 */
static void check_failed_start(void)
{
	char code[64];
	int r = guest_load_module(g_moddir, "rtc_devhog", "");

	check(r == 0, "load rtc_devhog (every dynamic device number taken)", "%s", strerror(-r));
	r = guest_load_module(g_moddir, "rtc", "");
	check(r == -EBUSY, "rtc refused with the kernel's own errno when no device number is left",
	      "finit_module gave %d (%s)", r, strerror(-r));
	/* Start's step 1 with the errno's low byte: -(0x3A130100 + 0xf0), 0xc5ecfe10. */
	snprintf(code, sizeof(code), "rtc: start failed, code 0x%x",
		 (unsigned int)rtc_code_errno(RTC_OP_MODULE_START, 1, -EBUSY));
	check(log_count(code) == 1 && log_count("rtc module alloc devno fail version:") == 1,
	      "the failed start logs its code whole", "no \"%s\" in the kernel log", code);
	check(!guest_module_loaded("rtc") && access("/sys/class/rtc_chip", F_OK) != 0,
	      "nothing of the failed start is left", "module or class still there");
	r = guest_unload_module("rtc_devhog");
	check(r == 0, "unload rtc_devhog", "%s", strerror(-r));
}

void check_load_order(void)
{
	int r = guest_load_module(g_moddir, "rtc", "");

	check(r == -ENOENT, "rtc refuses to load before elog, diag and boardcfg", "finit_module gave %d (%s)",
	      r, strerror(-r));
	r = guest_load_module(g_moddir, "elog", "");
	check(r == 0, "load elog", "%s", strerror(-r));
	r = guest_load_module(g_moddir, "diag", "");
	check(r == 0, "load diag", "%s", strerror(-r));
	r = guest_load_module(g_moddir, "boardcfg", "table=" GUEST_BOARD_TABLE);
	check(r == 0, "load boardcfg with the board table", "%s", strerror(-r));
	check_failed_start();
	r = guest_load_module(g_moddir, "rtc", "");
	check(r == 0, "load rtc", "%s", strerror(-r));
	for (size_t i = 0; i < N_DRIVERS; ++i) {
		char name[64];

		r = guest_load_module(g_moddir, kDrivers[i], "");
		snprintf(name, sizeof(name), "load %s", kDrivers[i]);
		check(r == 0, name, "%s", strerror(-r));
	}
}

void check_module_description(void)
{
	char buf[256];
	long n = guest_read_file("/sys/module/rtc/version", buf, sizeof(buf));

	if (n > 0 && buf[n - 1] == '\n')
		buf[n - 1] = '\0';
	check(n > 0 && (g_banner == NULL || strcmp(buf, g_banner) == 0), "rtc version tag is the banner",
	      "version \"%s\", banner \"%s\"", n > 0 ? buf : "", g_banner ? g_banner : "");
	check(log_count(g_banner ? g_banner : "rtc module init success") > 0 &&
		      log_count("elog ch1 L2: rtc module init success version:") == 1,
	      "start message on channel 1 with the banner", "not in the kernel log");
	check(log_count("elog: channel 17 registered as rtc_chip, size 8192") == 1, "channel 17 registered",
	      "not in the kernel log");
	n = guest_read_file("/sys/kernel/diag/registered", buf, sizeof(buf));
	check(n > 0 && strstr(buf, "rtc_chip\n") != NULL, "diagnostics registration rtc_chip",
	      "registered: \"%s\"", n > 0 ? buf : "");
}

void check_nodes(void)
{
	static const char *const chips[] = {"cmos0", "ghost0", "hclk0", "tcxo0"};
	struct stat st[4];
	size_t i;

	for (i = 0; i < 4; ++i) {
		char path[64], cls[96];

		snprintf(path, sizeof(path), "/dev/%s", chips[i]);
		snprintf(cls, sizeof(cls), "/sys/class/rtc_chip/%s", chips[i]);
		bool ok = stat(path, &st[i]) == 0 && S_ISCHR(st[i].st_mode);
		struct stat cst;
		check(ok && stat(cls, &cst) == 0, path, "no character device node in class rtc_chip");
	}
	bool same = true;
	for (i = 0; i < 4; ++i)
		same = same && major(st[i].st_rdev) == major(st[0].st_rdev) && minor(st[i].st_rdev) == i;
	check(same, "chips get minors 0 to 3 of one major, in table order", "%u:%u, %u:%u, %u:%u, %u:%u",
	      major(st[0].st_rdev), minor(st[0].st_rdev), major(st[1].st_rdev), minor(st[1].st_rdev),
	      major(st[2].st_rdev), minor(st[2].st_rdev), major(st[3].st_rdev), minor(st[3].st_rdev));
}

const char kChipListing[] = "\r\nrtc chip list:\r\n"
			    "index:(0)\r\n  chip_name:cmos0\r\n  drv_name:cmos_clock\r\n"
			    "  bus_name:isa\r\n  bus_type:0\r\n"
			    "index:(1)\r\n  chip_name:ghost0\r\n  drv_name:no_such_driver\r\n"
			    "  bus_name:i2c-1\r\n  bus_type:3\r\n"
			    "index:(2)\r\n  chip_name:hclk0\r\n  drv_name:hclk\r\n"
			    "  bus_name:i2c-0\r\n  bus_type:0\r\n"
			    "index:(3)\r\n  chip_name:tcxo0\r\n  drv_name:tcxo\r\n"
			    "  bus_name:i2c-1\r\n  bus_type:0\r\n";
/* Drivers in registration order: the load order of their modules. */
const char kDrvListing[] = "\r\nrtc drv list:\r\nindex:(0)\r\n  drv_name:cmos_clock\r\n"
			   "index:(1)\r\n  drv_name:hclk\r\nindex:(2)\r\n  drv_name:tcxo\r\n";

void check_listings(void)
{
	const char *chips = kChipListing, *drivers = kDrvListing;
	char buf[4096];
	struct stat st;
	long n;

	n = guest_read_file("/sys/kernel/rtc_chip/rtc_chip_list", buf, sizeof(buf));
	check(n == (long)strlen(chips) && strcmp(buf, chips) == 0, "chip listing", "%ld bytes: \"%s\"", n,
	      n > 0 ? buf : strerror((int)-n));
	n = guest_read_file("/sys/kernel/rtc_chip/rtc_drv_list", buf, sizeof(buf));
	check(n == (long)strlen(drivers) && strcmp(buf, drivers) == 0, "driver listing", "%ld bytes: \"%s\"",
	      n, n > 0 ? buf : strerror((int)-n));
	check(stat("/sys/kernel/rtc_chip/rtc_chip_list", &st) == 0 && (st.st_mode & 0777) == 0400 &&
		      stat("/sys/kernel/rtc_chip/rtc_drv_list", &st) == 0 && (st.st_mode & 0777) == 0400,
	      "listings are mode 0400", "mode %o", st.st_mode & 0777);
}

/* In a child that has become nobody: 0 when both opens were refused with EACCES. */
void check_unprivileged(void)
{
	pid_t pid = fork();
	int status = 0;

	if (pid == 0) {
		int bad = 0;
		if (setgroups(0, NULL) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)
			_exit(100);
		if (open("/dev/cmos0", O_RDONLY) >= 0 || errno != EACCES)
			bad |= 1;
		if (open("/sys/kernel/rtc_chip/rtc_chip_list", O_RDONLY) >= 0 || errno != EACCES)
			bad |= 2;
		if (open("/sys/kernel/rtc_chip/rtc_drv_list", O_RDONLY) >= 0 || errno != EACCES)
			bad |= 4;
		_exit(bad);
	}
	waitpid(pid, &status, 0);
	int code = WIFEXITED(status) ? WEXITSTATUS(status) : 200;
	check(code == 0 || (code < 100 && !(code & 1)), "nobody may not open a device file",
	      "child status %d", code);
	check(code == 0 || (code < 100 && !(code & 6)), "nobody may not read the listings", "child status %d",
	      code);
}

void check_unload(void)
{
	char buf[256];
	int r, fd;

	r = guest_unload_module("boardcfg");
	check(r == -EWOULDBLOCK || r == -EBUSY, "boardcfg stays while rtc uses it", "%s", strerror(-r));
	r = guest_unload_module("rtc");
	check(r == -EWOULDBLOCK || r == -EBUSY, "rtc stays while its drivers use it", "%s", strerror(-r));

	fd = open("/dev/cmos0", O_RDWR | O_CLOEXEC);
	check(fd >= 0, "open cmos0 before its driver goes", "%s", strerror(errno));
	/* Counted from here: the soak has loaded and unloaded the driver before. */
	int unbound = log_count("cmos_clock: cmos0 unbound");
	r = guest_unload_module("cmos_clock");
	check(r == 0, "unload cmos_clock", "%s", strerror(-r));
	check(log_count("cmos_clock: cmos0 unbound") == unbound + 1, "driver exit ran on unload",
	      "%d times logged, want %d", log_count("cmos_clock: cmos0 unbound"), unbound + 1);
	rtc_time_info t;
	long ir = do_ioctl(fd, RTC_IOCTL_GET_TIME, &t);
	check(ir == -ENODEV, "open file of an unbound chip answers ENODEV", "result %ld", ir);

	/* The model drivers unbind their chips on the way out, too. */
	for (size_t i = 1; i < N_DRIVERS; ++i) {
		char name[96], path[32];
		int mfd;

		r = guest_unload_module(kDrivers[i]);
		snprintf(name, sizeof(name), "unload %s", kDrivers[i]);
		check(r == 0, name, "%s", strerror(-r));
		snprintf(path, sizeof(path), "/dev/%s", kDriverChips[i]);
		mfd = open(path, O_RDONLY | O_CLOEXEC);
		ir = mfd >= 0 ? do_ioctl(mfd, RTC_IOCTL_GET_TIME, &t) : -errno;
		if (mfd >= 0)
			close(mfd);
		snprintf(name, sizeof(name), "%s unbound once %s is gone", path, kDrivers[i]);
		check(ir == -ENODEV, name, "result %ld", ir);
	}

	/* The character device and its file operations each pin their owner. */
	long n = guest_read_file("/sys/module/rtc/refcnt", buf, sizeof(buf));
	check(n > 0 && atoi(buf) > 0, "an open device file holds the rtc module", "refcnt \"%s\"", buf);
	r = guest_unload_module("rtc");
	check(r == -EWOULDBLOCK || r == -EBUSY, "rtc refuses to unload with a device file open", "%s",
	      strerror(-r));
	check(guest_module_loaded("rtc") && access("/dev/cmos0", F_OK) == 0, "rtc still whole after refusal",
	      "module or node gone");
	close(fd);
	n = guest_read_file("/sys/module/rtc/refcnt", buf, sizeof(buf));
	check(n > 0 && atoi(buf) == 0, "closing the file releases the rtc module", "refcnt \"%s\"", buf);

	r = guest_unload_module("rtc");
	check(r == 0, "unload rtc once the file is closed", "%s", strerror(-r));
	check(access("/dev/cmos0", F_OK) != 0 && access("/dev/ghost0", F_OK) != 0 &&
		      access("/sys/kernel/rtc_chip", F_OK) != 0 && access("/sys/class/rtc_chip", F_OK) != 0,
	      "nodes, class and diagnostics object gone", "something left");
	n = guest_read_file("/sys/kernel/diag/registered", buf, sizeof(buf));
	check(n == 0, "diagnostics registration dropped", "registered: \"%s\"", n > 0 ? buf : "");
	check(log_count("elog ch1 L2: rtc module exit success") == 1 &&
		      log_count("elog: channel 17 deregistered") == 1,
	      "stop message and channel 17 released", "not in the kernel log");
	r = guest_unload_module("boardcfg");
	check(r == 0, "unload boardcfg", "%s", strerror(-r));
	r = guest_unload_module("diag");
	check(r == 0, "unload diag", "%s", strerror(-r));
	r = guest_unload_module("elog");
	check(r == 0, "unload elog", "%s", strerror(-r));
}

/*
 * rtc loaded again at once after each unload, ten times: whatever its stop
 * leaves for a delayed release (the kernel delays every kobject release
 * under DEBUG_KOBJECT_RELEASE) must not stand in the way of the next start,
 * which needs its diagnostics object and listings again.
 */
void check_reload(void)
{
	int i, r = 0, bad = 0;

	r = guest_load_module(g_moddir, "elog", "");
	if (r == 0)
		r = guest_load_module(g_moddir, "diag", "");
	if (r == 0)
		r = guest_load_module(g_moddir, "boardcfg", "table=" GUEST_BOARD_TABLE);
	if (!check(r == 0, "load elog, diag and boardcfg for the reloads", "%s", strerror(-r)))
		return;
	for (i = 0; i < 10 && r == 0; ++i) {
		r = guest_load_module(g_moddir, "rtc", "");
		if (r == 0 && access("/sys/kernel/rtc_chip/rtc_chip_list", F_OK) != 0)
			++bad;
		if (r == 0)
			r = guest_unload_module("rtc");
	}
	if (r != 0)
		check(false, "rtc loads again at once after its unload, 10 times, with its listings",
		      "round %d: %s", i, strerror(-r));
	else
		check(bad == 0, "rtc loads again at once after its unload, 10 times, with its listings",
		      "%d of 10 starts without listings", bad);
	guest_unload_module("boardcfg");
	guest_unload_module("diag");
	guest_unload_module("elog");
}
