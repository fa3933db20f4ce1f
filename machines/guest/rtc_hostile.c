// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * Hostile load, bounded in time, run in the test machine by the end-to-end
 * test (its check_hostile) while the framework and the drivers are loaded
 * and the bridge is not:
 *
 *   rtc_hostile [SECONDS]   (default 60)
 *
 * HOSTILE_THREADS threads share a table of descriptors on our device files
 * (/dev/<chip>), the bridge's standard devices (/dev/rtcN) and the
 * framework's listings, and for SECONDS issue every command of ours and of
 * the standard devices (and arbitrary numbers) with good, NULL, unmapped,
 * read-only, page-straddling, unaligned and kernel-address arguments;
 * replace (dup2) and close the shared descriptors under each other's
 * calls; read, write, poll and map the nodes; read every sysfs file the
 * framework and the bridge create; and fork. Meanwhile one thread unloads
 * and loads again, in turn, each chip driver, the bridge and rtc_kcaller
 * (with its chip left, stop_after=2).
 *
 * Every result is judged by what the file it reached may return (a
 * descriptor replaced or closed during the call may reach any of them).
 * The process that started the load is its watchdog: any call or module
 * operation that lasts over STALL_SECONDS fails the run, with the blocked
 * tasks' stacks. The kernel's own reports (lockdep, KASAN, WARN, ...) are
 * judged by the end-to-end test, which reads the whole kernel log.
 * Prints "hostile: ..." lines and exits 0 only when nothing was unexpected.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/rtc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <rtc/rtc_ioctl.h>
#include <rtc/rtc_result.h>

#include "bad_args.h"
#include "guest.h"
#include "watchdog.h"

#define HOSTILE_THREADS 8
#define STALL_SECONDS	30
#define N_SLOTS		16
#define N_SHOWN		8 /* unexpected results printed, at most */

/* What a descriptor refers to decides what its calls may return. */
enum kind { KIND_OWN, KIND_STANDARD, KIND_FILE, N_KINDS };

/* A shared descriptor: seq is odd while a thread replaces or closes it. */
struct slot {
	int fd; /* -1 while closed */
	unsigned int seq;
	enum kind kind;
	char path[96];
};

/* Shared with the watchdog process: the workers' and the cycler's operations, and the counts. */
struct shared {
	struct watch_slot watch[HOSTILE_THREADS + 1]; /* the workers', then the cycler's */
	long calls, unexpected, module_ops, module_failures;
	char shown[N_SHOWN][160];
};

static struct shared *g_sh;
static struct slot g_slots[N_SLOTS];
static volatile int g_stop;
static volatile int g_bridge_going; /* standard devices are not opened while set */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
/* The bridge's standard devices now, as /dev/rtcN paths (their numbers change on each load). */
static char g_standard[16][32];
static int g_n_standard;

static const char *const kOwnNodes[] = {"/dev/cmos0", "/dev/ghost0", "/dev/hclk0", "/dev/tcxo0"};
#define N_OWN (int)(sizeof(kOwnNodes) / sizeof(kOwnNodes[0]))
/* The framework's and the bridge's files outside the class directories, and the modules' parameters. */
static const char *const kFiles[] = {
	"/sys/kernel/rtc_chip/rtc_chip_list",
	"/sys/kernel/rtc_chip/rtc_drv_list",
	"/sys/kernel/diag/registered",
	"/proc/driver/rtc",
	"/sys/module/rtc_bridge/parameters/chips",
	"/sys/module/rtc_kcaller/parameters/stop_after",
	"/sys/module/boardcfg/parameters/table",
};
#define N_FILES (int)(sizeof(kFiles) / sizeof(kFiles[0]))

static const unsigned int kCommands[] = {RTC_IOCTL_SET_TIME,
					 RTC_IOCTL_GET_TIME,
					 RTC_IOCTL_GET_BATTERYALARM,
					 RTC_IOCTL_GET_TEMPERATURE,
					 RTC_IOCTL_CLEAR_HALT,
					 RTC_IOCTL_GET_CAPABILITY,
					 RTC_RD_TIME,
					 RTC_SET_TIME,
					 RTC_ALM_READ,
					 RTC_UIE_ON,
					 RTC_UIE_OFF,
					 RTC_AIE_ON,
					 RTC_IRQP_READ,
					 RTC_IRQP_SET,
					 RTC_WKALM_RD,
					 RTC_PARAM_GET,
					 RTC_EPOCH_READ,
					 RTC_VL_READ};
#define N_COMMANDS (sizeof(kCommands) / sizeof(kCommands[0]))

/* The modules the cycler takes away and brings back, with their parameters. */
static const struct {
	const char *name, *params;
	bool loaded; /* at the start (and so again at the end) */
} kCycled[] = {
	{"cmos_clock", "", true},
	{"hclk_model", "", true},
	{"tcxo_model", "", true},
	{"rtc_bridge", "", true},
	{"rtc_kcaller", "stop_after=2", false},
};
#define N_CYCLED (int)(sizeof(kCycled) / sizeof(kCycled[0]))

/* xorshift, one state per thread, so a run repeats for a seed. */
static uint32_t next_random(uint32_t *s)
{
	*s ^= *s << 13;
	*s ^= *s >> 17;
	*s ^= *s << 5;
	return *s;
}

/*
 * Whether an ioctl's result (r, and errno when r is -1) is one a file of
 * this kind may give. Our device files: success, the framework's codes for
 * an unknown command and a missing entry point, or -1 with no chip or
 * driver, a failed copy, an invalid record, a failed time read (EPERM), a
 * chip busy or failing. The standard devices: what the RTC class answers,
 * the bridge's errors included (ENOTTY for a command it does not know,
 * ERANGE for a time outside the clock's years). Listings and other files:
 * no ioctls. A closed slot: EBADF.
 */
static bool allowed(enum kind kind, bool closed, long r, int err)
{
	if (closed)
		return r == -1 && err == EBADF;
	switch (kind) {
	case KIND_OWN:
		if (r == 0 || r == RTC_CODE(RTC_OP_IOCTL, 0, 0) || r == RTC_CODE(RTC_OP_IOCTL, 1, 0))
			return true;
		return r == -1 && (err == ENODEV || err == EFAULT || err == EPERM || err == EIO ||
				   err == EINVAL || err == EBUSY);
	case KIND_STANDARD:
		return r == 0 ||
		       (r == -1 && (err == ENOTTY || err == EINVAL || err == EFAULT || err == ENODEV ||
				    err == EIO || err == ERANGE || err == EOPNOTSUPP || err == EINTR ||
				    err == EBUSY || err == EACCES || err == EPERM));
	default:
		return r == -1 && err == ENOTTY;
	}
}

static void unexpected(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void unexpected(const char *fmt, ...)
{
	long n = __atomic_fetch_add(&g_sh->unexpected, 1, __ATOMIC_RELAXED);
	va_list ap;

	if (n >= N_SHOWN)
		return;
	va_start(ap, fmt);
	vsnprintf(g_sh->shown[n], sizeof(g_sh->shown[n]), fmt, ap);
	va_end(ap);
}

/* A path for a new descriptor of kind, into path: false when there is none now. */
static bool path_of(enum kind kind, uint32_t r, char *path, size_t size)
{
	bool ok = true;

	if (kind == KIND_OWN)
		snprintf(path, size, "%s", kOwnNodes[r % N_OWN]);
	else if (kind == KIND_FILE)
		snprintf(path, size, "%s", kFiles[r % 2]); /* the listings */
	else {
		pthread_mutex_lock(&g_lock);
		ok = g_n_standard > 0 && !g_bridge_going;
		if (ok)
			snprintf(path, size, "%s", g_standard[r % g_n_standard]);
		pthread_mutex_unlock(&g_lock);
	}
	return ok;
}

/* Opening may fail while the device goes or is held: those are the allowed failures. */
static bool open_failure_allowed(int err)
{
	return err == ENOENT || err == ENODEV || err == ENXIO || err == EBUSY || err == EACCES;
}

/* Replaces (dup2, atomically) or closes slot s, its seq odd meanwhile. */
static void replace_slot(struct slot *s, uint32_t r)
{
	char path[96];
	int fd = -1;

	if ((r & 3) != 0 && path_of(s->kind, r >> 2, path, sizeof(path))) {
		/* Non-blocking: a standard device's read waits for an interrupt the bridge never gives. */
		fd = open(path, O_RDWR | O_CLOEXEC | O_NONBLOCK);
		if (fd < 0 && errno == EACCES)
			fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
		if (fd < 0 && !open_failure_allowed(errno))
			unexpected("open %s: %s", path, strerror(errno));
	}
	pthread_mutex_lock(&g_lock);
	/* Opened before the bridge began to go: held, it would keep the bridge for good. */
	if (fd >= 0 && s->kind == KIND_STANDARD && g_bridge_going) {
		close(fd);
		fd = -1;
	}
	__atomic_add_fetch(&s->seq, 1, __ATOMIC_SEQ_CST);
	if (fd >= 0 && s->fd >= 0) {
		dup2(fd, s->fd);
		close(fd);
	} else if (fd >= 0) {
		s->fd = fd;
	} else if (s->fd >= 0) {
		close(s->fd);
		s->fd = -1;
	}
	if (fd >= 0)
		snprintf(s->path, sizeof(s->path), "%s", path);
	__atomic_add_fetch(&s->seq, 1, __ATOMIC_SEQ_CST);
	pthread_mutex_unlock(&g_lock);
}

/* One ioctl on slot s, judged unless the slot changed under it. */
static void slot_ioctl(struct slot *s, const struct arena *a, uint32_t r)
{
	unsigned int seq = __atomic_load_n(&s->seq, __ATOMIC_SEQ_CST);
	int fd = __atomic_load_n(&s->fd, __ATOMIC_SEQ_CST);
	unsigned int cmd = (r & 7) != 0 ? kCommands[(r >> 3) % N_COMMANDS] : r * 2654435761u;
	unsigned long arg = pick_arg(a, r >> 9);

	if (cmd == RTC_IOCTL_SET_TIME && (r & 0x300) == 0) {
		const unsigned char rec[8] = {0, 0, 0, 12, 5, 1, 3, 24};
		memcpy(a->rw, rec, sizeof(rec));
	}
	errno = 0;
	long res = ioctl(fd, cmd, arg);
	int err = errno;
	__atomic_add_fetch(&g_sh->calls, 1, __ATOMIC_RELAXED);
	if ((seq & 1) != 0 || __atomic_load_n(&s->seq, __ATOMIC_SEQ_CST) != seq)
		return;
	if (!allowed(s->kind, fd < 0, res, err))
		unexpected("ioctl(%s, %#x, %#lx) gave %ld, errno %d (%s)", fd < 0 ? "closed" : s->path, cmd,
			   arg, res, err, strerror(err));
}

/* read, write, poll or map a node: the call must return; what it returns is the file's to say. */
static void slot_other(struct slot *s, const struct arena *a, uint32_t r)
{
	int fd = __atomic_load_n(&s->fd, __ATOMIC_SEQ_CST);
	char buf[64];
	struct pollfd p = {.fd = fd, .events = POLLIN | POLLOUT};
	void *m;

	switch (r % 4) {
	case 0:
		if (read(fd, (r & 16) ? buf : (char *)pick_arg(a, r >> 5), 8) < 0 && errno == 0)
			unexpected("read gave no errno");
		break;
	case 1:
		if (write(fd, (char *)pick_arg(a, r >> 5), 8) < 0 && errno == 0)
			unexpected("write gave no errno");
		break;
	case 2:
		poll(&p, 1, 0);
		break;
	default:
		m = mmap(NULL, 4096, PROT_READ, MAP_SHARED, fd, 0);
		if (m != MAP_FAILED)
			munmap(m, 4096);
		break;
	}
}

/* A file read whole: it opens and reads, or fails as a file that goes or refuses may. */
static void read_file_once(const char *path)
{
	char buf[4096];
	int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);

	if (fd < 0) {
		if (!open_failure_allowed(errno))
			unexpected("open %s: %s", path, strerror(errno));
		return;
	}
	if (read(fd, buf, sizeof(buf)) < 0 &&
	    !(errno == ENODEV || errno == EIO || errno == EINVAL || errno == ENXIO || errno == EPERM ||
	      errno == EACCES || errno == EAGAIN || errno == ENOENT))
		unexpected("read %s: %s", path, strerror(errno));
	close(fd);
}

/* Every readable file of one standard device's class directory. */
static void read_class_dir(const char *node)
{
	char dir[96], path[384];
	DIR *d;
	struct dirent *ent;

	snprintf(dir, sizeof(dir), "/sys/class/rtc/%s", node + 5);
	d = opendir(dir);
	while (d != NULL && (ent = readdir(d)) != NULL) {
		struct stat st;
		snprintf(path, sizeof(path), "%s/%s", dir, ent->d_name);
		if (ent->d_name[0] != '.' && lstat(path, &st) == 0 && S_ISREG(st.st_mode) &&
		    (st.st_mode & 0444))
			read_file_once(path);
	}
	if (d != NULL)
		closedir(d);
}

static void *worker(void *arg)
{
	int index = (int)(intptr_t)arg;
	struct watch_slot *w = &g_sh->watch[index];
	uint32_t seed = 0x9E3779B9u * (uint32_t)(index + 1);
	struct arena a;

	if (make_arena(&a) != 0) {
		unexpected("worker %d: no arena", index);
		return NULL;
	}
	while (!g_stop) {
		uint32_t r = next_random(&seed);
		struct slot *s = &g_slots[(r >> 24) % N_SLOTS];
		unsigned int what = r % 100;
		char node[32], label[128];

		snprintf(label, sizeof(label), "%s on %s",
			 what < 60   ? "ioctl"
			 : what < 72 ? "replace"
			 : what < 80 ? "read, write, poll or mmap"
				     : "read a file or fork",
			 s->path);
		watch_enter(w, label);
		if (what < 60) {
			slot_ioctl(s, &a, next_random(&seed));
		} else if (what < 72) {
			replace_slot(s, next_random(&seed));
		} else if (what < 80) {
			slot_other(s, &a, next_random(&seed));
		} else if (what < 88) {
			read_file_once(kFiles[(r >> 8) % N_FILES]);
		} else if (what < 98) {
			if (path_of(KIND_STANDARD, r >> 8, node, sizeof(node)))
				read_class_dir(node);
		} else if (what == 98 && (r & 0xf00) == 0) {
			/* A child with the shared descriptors, calling on them as it exits. */
			pid_t pid = fork();
			if (pid == 0) {
				for (int i = 0; i < 8; ++i)
					ioctl(g_slots[i].fd, kCommands[i % N_COMMANDS], a.rw);
				_exit(0);
			}
			if (pid > 0)
				waitpid(pid, NULL, 0);
		}
		watch_leave(w);
	}
	return NULL;
}

/* The bridge's standard devices now: the class devices whose sysfs name names a chip of ours. */
static void find_standard(void)
{
	char found[16][32];
	int n = 0;

	for (int i = 0; i < 16; ++i) {
		char path[64], name[128];
		snprintf(path, sizeof(path), "/sys/class/rtc/rtc%d/name", i);
		if (guest_read_file(path, name, sizeof(name)) <= 0)
			continue;
		for (int c = 0; c < N_OWN; ++c)
			if (strstr(name, kOwnNodes[c] + 5) != NULL) {
				snprintf(found[n++], sizeof(found[0]), "/dev/rtc%d", i);
				break;
			}
	}
	pthread_mutex_lock(&g_lock);
	memcpy(g_standard, found, sizeof(found));
	g_n_standard = n;
	pthread_mutex_unlock(&g_lock);
}

/* Closes every shared descriptor of a standard device, so that the bridge may go. */
static void close_standard(void)
{
	pthread_mutex_lock(&g_lock);
	g_bridge_going = 1;
	g_n_standard = 0;
	for (int i = 0; i < N_SLOTS; ++i)
		if (g_slots[i].kind == KIND_STANDARD && g_slots[i].fd >= 0) {
			__atomic_add_fetch(&g_slots[i].seq, 1, __ATOMIC_SEQ_CST);
			close(g_slots[i].fd);
			g_slots[i].fd = -1;
			__atomic_add_fetch(&g_slots[i].seq, 1, __ATOMIC_SEQ_CST);
		}
	pthread_mutex_unlock(&g_lock);
}

/* Unloads module i (loads it, when it starts unloaded), then restores it. */
static void cycle_module(int i, struct watch_slot *w)
{
	char what[96];
	int e;

	for (int step = 0; step < 2; ++step) {
		bool unload = kCycled[i].loaded == (step == 0);
		snprintf(what, sizeof(what), "%s %s", unload ? "unload" : "load", kCycled[i].name);
		if (unload && strcmp(kCycled[i].name, "rtc_bridge") == 0)
			close_standard();
		watch_enter(w, what);
		if (unload) {
			/* A child of a worker, or a worker between close and reopen, may hold it a moment. */
			while ((e = guest_unload_module(kCycled[i].name)) == -EWOULDBLOCK || e == -EAGAIN ||
			       e == -EBUSY)
				usleep(2000);
		} else {
			e = guest_load_module(GUEST_MODULE_DIR, kCycled[i].name, kCycled[i].params);
		}
		watch_leave(w);
		__atomic_add_fetch(&g_sh->module_ops, 1, __ATOMIC_RELAXED);
		if (e != 0) {
			__atomic_add_fetch(&g_sh->module_failures, 1, __ATOMIC_RELAXED);
			unexpected("%s: %s", what, strerror(-e));
		}
		if (!unload && strcmp(kCycled[i].name, "rtc_bridge") == 0) {
			find_standard();
			g_bridge_going = 0;
		}
	}
}

static void *cycler(void *arg)
{
	struct watch_slot *w = &g_sh->watch[HOSTILE_THREADS];

	(void)arg;
	for (int i = 0; !g_stop; i = (i + 1) % N_CYCLED)
		cycle_module(i, w);
	return NULL;
}

/* The load itself, for seconds: the watchdog's child. */
static int hostile(int seconds)
{
	pthread_t threads[HOSTILE_THREADS + 1];

	find_standard();
	for (int i = 0; i < N_SLOTS; ++i) {
		g_slots[i].fd = -1;
		g_slots[i].kind = (enum kind)(i % N_KINDS);
		replace_slot(&g_slots[i], 1 + (uint32_t)i * 4);
	}
	for (int i = 0; i < HOSTILE_THREADS; ++i)
		pthread_create(&threads[i], NULL, worker, (void *)(intptr_t)i);
	pthread_create(&threads[HOSTILE_THREADS], NULL, cycler, NULL);
	sleep((unsigned int)seconds);
	g_stop = 1;
	for (int i = 0; i <= HOSTILE_THREADS; ++i)
		pthread_join(threads[i], NULL);
	for (int i = 0; i < N_SLOTS; ++i)
		if (g_slots[i].fd >= 0)
			close(g_slots[i].fd);
	return 0;
}

int main(int argc, char **argv)
{
	int seconds = argc > 1 ? atoi(argv[1]) : 60, status = 0;
	struct watch_slot *stalled = NULL;

	setvbuf(stdout, NULL, _IOLBF, 0);
	if (seconds < 1 || !guest_module_loaded("rtc") || guest_module_loaded("rtc_bridge")) {
		printf("hostile: usage: rtc_hostile [SECONDS]; needs rtc loaded and rtc_bridge not\n");
		return 2;
	}
	g_sh = mmap(NULL, sizeof(*g_sh), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (g_sh == MAP_FAILED || guest_load_module(GUEST_MODULE_DIR, "rtc_bridge", "") != 0) {
		printf("hostile: cannot start: %s\n", strerror(errno));
		return 1;
	}
	printf("hostile: %d threads, a module cycler, %d s\n", HOSTILE_THREADS, seconds);
	pid_t pid = fork();
	if (pid == 0)
		_exit(hostile(seconds));
	while (waitpid(pid, &status, WNOHANG) != pid) {
		stalled = watch_stalled(g_sh->watch, HOSTILE_THREADS + 1, STALL_SECONDS);
		if (stalled != NULL)
			break;
		usleep(200 * 1000);
	}
	if (stalled != NULL) {
		printf("hostile: FAIL %s has not ended in %d s; the blocked tasks:\n", stalled->what,
		       STALL_SECONDS);
		watch_dump_blocked("hostile");
		kill(pid, SIGKILL);
		for (int t = 0; t < STALL_SECONDS * 5 && waitpid(pid, &status, WNOHANG) != pid; ++t)
			usleep(200 * 1000);
	}
	for (long i = 0; i < g_sh->unexpected && i < N_SHOWN; ++i)
		printf("hostile: unexpected: %s\n", g_sh->shown[i]);
	/* Left as found: the bridge unloaded, the drivers loaded, rtc_kcaller not. */
	if (stalled == NULL) {
		guest_unload_module("rtc_kcaller");
		for (int i = 0; i < N_CYCLED; ++i)
			if (kCycled[i].loaded && !guest_module_loaded(kCycled[i].name))
				guest_load_module(GUEST_MODULE_DIR, kCycled[i].name, kCycled[i].params);
		guest_unload_module("rtc_bridge");
	}
	printf("hostile: %ld calls, %ld module operations (%ld failed), %ld unexpected results%s\n",
	       g_sh->calls, g_sh->module_ops, g_sh->module_failures, g_sh->unexpected,
	       stalled != NULL ? ", a stall" : "");
	return stalled == NULL && g_sh->unexpected == 0 && g_sh->calls > 0 && g_sh->module_ops > 0 ? 0 : 1;
}
