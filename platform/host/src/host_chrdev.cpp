// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * Device-number regions, character devices, the device class and its
 * nodes, and the open files a user program holds on them.
 *
 * One lock guards all of it but the table of open files, which has a
 * reader/writer lock of its own: an ioctl only looks its file up and
 * counts a reference on it, so ioctls on different files need not queue
 * behind one another. No driver callback (open, ioctl, release) and no
 * module exit function ever runs under either lock: those may sleep, take
 * the framework's own locks and call back into this file. Where both are
 * held (the resource summary), the state lock comes first.
 */
#include <sys/ioctl.h>

#include <linux/fiemap.h>
#include <linux/fs.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "host_internal.h"
#include "platform/pf_chrdev.h"
#include "platform/pf_uaccess.h"

using rtc_host::die;

struct module {
	std::atomic<int> refs{0};
	bool going = false; /* exit is running, opens fail; guarded by the state lock */
	int users = 0;	    /* loaded modules that use its exports; guarded by the state lock */
};

struct cdev {
	const rtc_pf_fops *ops = nullptr;
	struct module *owner = nullptr;
	uint32_t dev = 0;
	unsigned int count = 0;
	bool added = false;
	bool deleted = false;
	int users = 0; /* open files; the last one frees a deleted device */
};

struct rtc_pf_class {
	std::string name;
	struct module *owner;
	int nodes = 0;
	bool destroyed = false; /* freed once its last node is gone */
};

struct device {
	rtc_pf_class *cls; /* NULL for a node the kernel made itself */
	uint32_t devno;
	std::string name;
};

constinit struct module __this_module;

namespace
{

constexpr uint32_t kMinors = 1u << RTC_HOST_MINORBITS;
/* Dynamic majors are handed out from here downwards, the highest free first. */
constexpr uint32_t kFirstDynamicMajor = 240;
constexpr int kFirstFd = 3;
/* The block size a device node's file system (devtmpfs) reports. */
constexpr int kNodeBlockSize = 4096;
/* A driver's "no such command", which the kernel turns into -ENOTTY. */
constexpr long kENOIOCTLCMD = 515;

/* Nodes every kernel's /dev holds before any module loads, with their numbers. */
constexpr struct {
	const char *name;
	uint32_t major, minor;
} kSeededNodes[] = {
	{"mem", 1, 1},	  {"kmem", 1, 2},   {"null", 1, 3},    {"port", 1, 4},	{"zero", 1, 5},
	{"full", 1, 7},	  {"random", 1, 8}, {"urandom", 1, 9}, {"kmsg", 1, 11}, {"tty0", 4, 0},
	{"ttyS0", 4, 64}, {"tty", 5, 0},    {"console", 5, 1}, {"ptmx", 5, 2},
};

struct region {
	uint32_t major;
	uint32_t first_minor;
	unsigned int count;
	std::string name;
};

/* A line of its own: threads with files of their own do not share the reference count's line. */
struct alignas(64) host_file {
	struct file file;
	struct inode inode;
	struct cdev *cdev;
	const rtc_pf_fops *fops;
	std::atomic<int> refs; /* the fd table's and one per call running on it */
	std::atomic<bool> cloexec{false};
	std::atomic<bool> nonblock{false};
};

/* Built on first use and never destroyed: usable before static construction
 * and after static destruction, by whichever thread comes first or last. */
struct chr_state {
	std::mutex lock;
	std::vector<region> regions;
	std::unordered_set<struct cdev *> cdevs;      /* every live object, deleted or not */
	std::map<uint32_t, struct cdev *> cdev_map;   /* first number -> added device */
	std::unordered_set<rtc_pf_class *> classes;   /* every live object, destroyed or not */
	std::map<std::string, struct device *> nodes; /* "/dev/<name>" -> node */
	std::unordered_set<struct device *> orphans;  /* devices whose name had a node already */
	rtc_host::sharded_shared_mutex files_lock;    /* guards files only */
	std::map<int, host_file *> files;
	std::map<std::string, int> module_users; /* loaded user modules of __this_module, by name */

	chr_state()
	{
		for (const auto &n : kSeededNodes)
			seed(n.name, rtc_host_mkdev(n.major, n.minor));
	}
	void seed(const char *name, uint32_t devno)
	{
		std::string path = std::string("/dev/") + name;
		auto it = nodes.find(path);
		if (it == nodes.end())
			nodes.emplace(std::move(path), new device{nullptr, devno, name});
		else if (it->second->cls == nullptr)
			it->second->devno = devno;
	}
};

chr_state &st()
{
	static auto *s = new chr_state;
	return *s;
}

rtc_pf_class *err_class(int err)
{
	return reinterpret_cast<rtc_pf_class *>(static_cast<intptr_t>(err));
}

struct device *err_device(int err)
{
	return reinterpret_cast<struct device *>(static_cast<intptr_t>(err));
}

struct cdev *live_cdev_locked(struct cdev *cd, const char *call)
{
	if (cd == nullptr || st().cdevs.count(cd) == 0)
		die("%s(%p): not a character device from cdev_alloc", call, static_cast<void *>(cd));
	if (cd->deleted)
		die("%s(%p): the character device was deleted already", call, static_cast<void *>(cd));
	return cd;
}

rtc_pf_class *live_class_locked(rtc_pf_class *cls, const char *call)
{
	if (cls == nullptr || rtc_pf_is_err(cls) || st().classes.count(cls) == 0)
		die("%s(%p): not a class from class_create", call, static_cast<void *>(cls));
	if (cls->destroyed)
		die("%s(%s): the class was destroyed already", call, cls->name.c_str());
	return cls;
}

/* The added device whose numbers include devno, or NULL. */
struct cdev *find_cdev_locked(uint32_t devno)
{
	auto it = st().cdev_map.upper_bound(devno);
	if (it == st().cdev_map.begin())
		return nullptr;
	struct cdev *cd = std::prev(it)->second;
	return devno - cd->dev < cd->count ? cd : nullptr;
}

bool numbers_taken_locked(uint32_t devno, unsigned int count)
{
	auto it = st().cdev_map.lower_bound(devno);
	if (it != st().cdev_map.end() && it->first - devno < count)
		return true;
	return find_cdev_locked(devno) != nullptr;
}

void free_cdev_locked(struct cdev *cd)
{
	st().cdevs.erase(cd);
	delete cd;
}

void free_class_locked(rtc_pf_class *cls)
{
	st().classes.erase(cls);
	delete cls;
}

/* Drops what an open took: the device's use and its owner's reference. */
void unget_locked(host_file *f)
{
	if (f->fops->owner != nullptr)
		f->fops->owner->refs.fetch_sub(1);
	if (--f->cdev->users == 0 && f->cdev->deleted)
		free_cdev_locked(f->cdev);
}

/* The table's reference cannot go while the lookup holds the table lock, so the count never rises from 0. */
host_file *get_file(int fd)
{
	std::shared_lock<std::shared_mutex> guard(st().files_lock.reader());
	auto it = st().files.find(fd);
	if (it == st().files.end())
		return nullptr;
	it->second->refs.fetch_add(1, std::memory_order_relaxed);
	return it->second;
}

/* The last reference runs release, as the kernel does when a file's last user goes. */
void put_file(host_file *f)
{
	if (f->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
		return;
	if (f->fops->release != nullptr)
		(void)f->fops->release(&f->inode, &f->file);
	{
		std::lock_guard<std::mutex> guard(st().lock);
		unget_locked(f);
	}
	delete f;
}

} // namespace

void rtc_host::chrdev_resources(struct rtc_host_resources *out)
{
	std::lock_guard<std::mutex> guard(st().lock);
	out->regions = static_cast<int>(st().regions.size());
	for (struct cdev *cd : st().cdevs)
		out->cdevs += cd->deleted ? 0 : 1;
	out->cdevs_added = static_cast<int>(st().cdev_map.size());
	for (rtc_pf_class *cls : st().classes)
		out->classes += cls->destroyed ? 0 : 1;
	for (const auto &n : st().nodes)
		out->nodes += n.second->cls != nullptr ? 1 : 0;
	out->nodes += static_cast<int>(st().orphans.size());
	std::shared_lock<std::shared_mutex> files_guard(st().files_lock.reader());
	out->open_files = static_cast<int>(st().files.size());
}

void rtc_host::chrdev_reset()
{
	std::lock_guard<std::mutex> guard(st().lock);
	for (auto it = st().nodes.begin(); it != st().nodes.end();) {
		if (it->second->cls == nullptr) {
			delete it->second;
			it = st().nodes.erase(it);
		} else {
			++it;
		}
	}
	for (const auto &n : kSeededNodes)
		st().seed(n.name, rtc_host_mkdev(n.major, n.minor));
}

extern "C" {

/* ---- device numbers ---- */

int rtc_pf_alloc_chrdev_region(uint32_t *base, unsigned int first_minor, unsigned int count, const char *name)
{
	rtc_host::might_sleep("alloc_chrdev_region");
	if (base == nullptr || name == nullptr)
		die("alloc_chrdev_region: NULL %s", base == nullptr ? "base" : "name");
	int err = rtc_host_inject(RTC_HOST_ALLOC_CHRDEV_REGION);
	if (err == 0 && (count == 0 || first_minor >= kMinors || count > kMinors - first_minor))
		err = -EINVAL;
	if (err == 0) {
		std::lock_guard<std::mutex> guard(st().lock);
		uint32_t major = kFirstDynamicMajor;
		for (; major > 0; --major) {
			bool used = false;
			for (const region &r : st().regions)
				used = used || r.major == major;
			if (!used)
				break;
		}
		if (major == 0) {
			err = -EBUSY;
		} else {
			st().regions.push_back({major, first_minor, count, name});
			*base = rtc_host_mkdev(major, first_minor);
		}
	}
	rtc_host::trace_result(err, "alloc_chrdev_region %u %u %s", first_minor, count, name);
	return err;
}

void rtc_pf_unregister_chrdev_region(uint32_t base, unsigned int count)
{
	rtc_host::might_sleep("unregister_chrdev_region");
	rtc_host_trace("unregister_chrdev_region %u", count);
	std::lock_guard<std::mutex> guard(st().lock);
	for (auto it = st().regions.begin(); it != st().regions.end(); ++it) {
		if (rtc_host_mkdev(it->major, it->first_minor) == base && it->count == count) {
			st().regions.erase(it);
			return;
		}
	}
	die("unregister_chrdev_region(0x%08x, %u): no region was allocated with that base and count", base,
	    count);
}

/* ---- character devices ---- */

struct cdev *rtc_pf_cdev_alloc(void)
{
	rtc_host::might_sleep("cdev_alloc");
	int err = rtc_host_inject(RTC_HOST_CDEV_ALLOC);
	rtc_host::trace_result(err, "cdev_alloc");
	if (err != 0)
		return nullptr;
	auto *cd = new cdev;
	std::lock_guard<std::mutex> guard(st().lock);
	st().cdevs.insert(cd);
	return cd;
}

void rtc_pf_cdev_set_ops(struct cdev *cdev, const struct rtc_pf_fops *fops)
{
	if (fops == nullptr)
		die("cdev_set_ops: NULL fops");
	std::lock_guard<std::mutex> guard(st().lock);
	live_cdev_locked(cdev, "cdev_set_ops");
	cdev->ops = fops;
	cdev->owner = fops->owner;
}

int rtc_pf_cdev_add(struct cdev *cdev, uint32_t devno, unsigned int count)
{
	rtc_host::might_sleep("cdev_add");
	{
		std::lock_guard<std::mutex> guard(st().lock);
		if (live_cdev_locked(cdev, "cdev_add")->added)
			die("cdev_add(0x%08x): the character device was added already", devno);
	}
	int err = rtc_host_inject(RTC_HOST_CDEV_ADD);
	if (err == 0 && (count == 0 || devno + count < devno))
		err = -EINVAL;
	if (err == 0) {
		std::lock_guard<std::mutex> guard(st().lock);
		// The kernel never refuses here: the newer device shadows the older one's
		// numbers and the clash shows only later. That is the caller's fault.
		if (numbers_taken_locked(devno, count))
			die("cdev_add(%u:%u, %u): the numbers overlap an added character device; the kernel "
			    "would shadow it",
			    rtc_host_major(devno), rtc_host_minor(devno), count);
		{
			cdev->dev = devno;
			cdev->count = count;
			cdev->added = true;
			st().cdev_map[devno] = cdev;
		}
	}
	rtc_host::trace_result(err, "cdev_add %u %u", rtc_host_minor(devno), count);
	return err;
}

/* Like the kernel: the numbers go at once, the object when its last open file closes. */
void rtc_pf_cdev_del(struct cdev *cdev)
{
	rtc_host::might_sleep("cdev_del");
	rtc_host_trace("cdev_del");
	std::lock_guard<std::mutex> guard(st().lock);
	live_cdev_locked(cdev, "cdev_del");
	if (cdev->added)
		st().cdev_map.erase(cdev->dev);
	cdev->added = false;
	cdev->deleted = true;
	if (cdev->users == 0)
		free_cdev_locked(cdev);
}

/* ---- the class and its nodes ---- */

struct rtc_pf_class *rtc_pf_class_create(const char *name)
{
	rtc_host::might_sleep("class_create");
	if (name == nullptr)
		die("class_create: NULL name");
	int err = rtc_host_inject(RTC_HOST_CLASS_CREATE);
	rtc_pf_class *cls = nullptr;
	if (err == 0) {
		std::lock_guard<std::mutex> guard(st().lock);
		for (rtc_pf_class *other : st().classes) {
			if (!other->destroyed && other->name == name)
				err = -EEXIST;
		}
		if (err == 0) {
			cls = new rtc_pf_class{name, &__this_module};
			st().classes.insert(cls);
		}
	}
	rtc_host::trace_result(err, "class_create %s", name);
	return err != 0 ? err_class(err) : cls;
}

void rtc_pf_class_destroy(struct rtc_pf_class *cls)
{
	rtc_host::might_sleep("class_destroy");
	// The kernel ignores these, so callers may pass what class_create returned.
	if (cls == nullptr || rtc_pf_is_err(cls)) {
		rtc_host_trace("class_destroy NULL");
		return;
	}
	std::lock_guard<std::mutex> guard(st().lock);
	live_class_locked(cls, "class_destroy");
	rtc_host_trace("class_destroy %s", cls->name.c_str());
	cls->destroyed = true;
	if (cls->nodes == 0)
		free_class_locked(cls);
}

struct device *rtc_pf_device_create(struct rtc_pf_class *cls, uint32_t devno, const char *name)
{
	rtc_host::might_sleep("device_create");
	if (name == nullptr)
		die("device_create: NULL name");
	{
		std::lock_guard<std::mutex> guard(st().lock);
		live_class_locked(cls, "device_create");
	}
	int err = rtc_host_inject(RTC_HOST_DEVICE_CREATE);
	struct device *dev = nullptr;
	if (err == 0) {
		std::string path = std::string("/dev/") + name;
		std::lock_guard<std::mutex> guard(st().lock);
		// The device is made whatever happens to its node: the kernel's node
		// daemon ignores a name that exists, and the old node stays.
		dev = new device{cls, devno, name};
		cls->nodes++;
		if (!st().nodes.emplace(path, dev).second) {
			const struct device *old = st().nodes[path];
			std::fprintf(
				stderr,
				"rtc_host: warning: device_create(%s, %u:%u): %s exists (%u:%u) and stays; "
				"the new device has no node\n",
				name, rtc_host_major(devno), rtc_host_minor(devno), path.c_str(),
				rtc_host_major(old->devno), rtc_host_minor(old->devno));
			rtc_host_trace("device_create %s: node exists", name);
			st().orphans.insert(dev);
		}
	}
	rtc_host::trace_result(err, "device_create %s", name);
	return err != 0 ? err_device(err) : dev;
}

void rtc_pf_device_destroy(struct rtc_pf_class *cls, uint32_t devno)
{
	rtc_host::might_sleep("device_destroy");
	rtc_host_trace("device_destroy %u", rtc_host_minor(devno));
	std::lock_guard<std::mutex> guard(st().lock);
	// As in the kernel, a number with no device in the class is quietly ignored,
	// and a node is removed only when it is the device's own.
	struct device *dev = nullptr;
	for (auto it = st().nodes.begin(); it != st().nodes.end(); ++it) {
		if (it->second->cls == cls && it->second->devno == devno) {
			dev = it->second;
			st().nodes.erase(it);
			break;
		}
	}
	for (auto it = st().orphans.begin(); it != st().orphans.end() && dev == nullptr; ++it) {
		if ((*it)->cls == cls && (*it)->devno == devno) {
			dev = *it;
			st().orphans.erase(it);
			break;
		}
	}
	if (dev == nullptr)
		return;
	if (--cls->nodes == 0 && cls->destroyed)
		free_class_locked(cls);
	delete dev;
}

int rtc_host_node_lookup(const char *path, uint32_t *devno)
{
	std::lock_guard<std::mutex> guard(st().lock);
	auto it = st().nodes.find(path);
	if (it == st().nodes.end())
		return 0;
	if (devno != nullptr)
		*devno = it->second->devno;
	return 1;
}

const char *rtc_host_node_class(const char *path)
{
	std::lock_guard<std::mutex> guard(st().lock);
	auto it = st().nodes.find(path);
	if (it == st().nodes.end())
		return nullptr;
	return it->second->cls != nullptr ? it->second->cls->name.c_str() : "(kernel)";
}

void rtc_host_node_seed(const char *name, uint32_t devno)
{
	if (name == nullptr)
		die("rtc_host_node_seed: NULL name");
	std::lock_guard<std::mutex> guard(st().lock);
	if (st().nodes.count(std::string("/dev/") + name) != 0 &&
	    st().nodes[std::string("/dev/") + name]->cls != nullptr)
		die("rtc_host_node_seed(%s): a framework device has that node", name);
	st().seed(name, devno);
}

/* ---- inodes and files as the device's operations see them ---- */

uint32_t rtc_pf_inode_devno(const struct inode *inode)
{
	return inode->i_rdev;
}

void *rtc_pf_file_private(const struct file *file)
{
	return file->private_data;
}

void rtc_pf_file_set_private(struct file *file, void *data)
{
	file->private_data = data;
}

/* ---- a user program's side ---- */

int rtc_host_open(const char *path)
{
	uint32_t devno;
	if (path == nullptr || !rtc_host_node_lookup(path, &devno))
		return -ENOENT;
	return rtc_host_open_devno(devno);
}

namespace
{

/*
 * Opens a file on devno's device, or on via when given: the character
 * device an inode already points at, which the kernel uses as long as
 * anything keeps it alive, deleted or not.
 */
int open_file(uint32_t devno, host_file *via)
{
	auto *f = new host_file{};
	f->inode.i_rdev = devno;
	f->file.inode = &f->inode;
	f->refs = 1;
	{
		std::lock_guard<std::mutex> guard(st().lock);
		struct cdev *cd = via != nullptr ? via->cdev : find_cdev_locked(devno);
		if (cd == nullptr || cd->ops == nullptr || (cd->owner != nullptr && cd->owner->going)) {
			delete f;
			return -ENXIO;
		}
		// The file keeps the operations it opened with, whatever happens to the device.
		f->cdev = cd;
		f->fops = cd->ops;
		cd->users++;
		if (f->fops->owner != nullptr)
			f->fops->owner->refs.fetch_add(1);
	}
	int r = f->fops->open != nullptr ? f->fops->open(&f->inode, &f->file) : 0;
	if (r != 0) {
		std::lock_guard<std::mutex> guard(st().lock);
		unget_locked(f);
		delete f;
		return r;
	}
	std::unique_lock<rtc_host::sharded_shared_mutex> guard(st().files_lock);
	int fd = kFirstFd;
	while (st().files.count(fd) != 0)
		++fd;
	st().files[fd] = f;
	return fd;
}

/* The int argument a generic command reads from the program: 0, or -EFAULT. */
int get_user_int(unsigned long arg, int *value)
{
	return rtc_pf_copy_from_user(value, arg, sizeof *value) != 0 ? -EFAULT : 0;
}

/*
 * The commands the kernel answers itself, for any file, before the driver
 * sees them, as they come out for a device node on devtmpfs; or
 * kENOIOCTLCMD for the driver's commands.
 */
long generic_ioctl(host_file *f, unsigned int cmd, unsigned long arg)
{
	int value = 0;
	int err;
	switch (cmd) {
	case FIOCLEX:
	case FIONCLEX:
		f->cloexec = cmd == FIOCLEX;
		return 0;
	case FIONBIO:
		if ((err = get_user_int(arg, &value)) != 0)
			return err;
		f->nonblock = value != 0;
		return 0;
	case FIOASYNC:
		// Turning it on needs a fasync operation, which the device has not.
		if ((err = get_user_int(arg, &value)) != 0)
			return err;
		return value != 0 ? -ENOTTY : 0;
	case FIOQSIZE: /* only for directories, regular files and links */
		return -ENOTTY;
	case FIFREEZE: /* devtmpfs cannot be frozen */
	case FS_IOC_FIEMAP:
		return -EOPNOTSUPP;
	case FITHAW: /* nor thawed, never having been frozen */
		return -EINVAL;
	case FIGETBSZ:
		value = kNodeBlockSize;
		return rtc_pf_copy_to_user(arg, &value, sizeof value) != 0 ? -EFAULT : 0;
	default:
		return -kENOIOCTLCMD;
	}
}

} // namespace

int rtc_host_open_devno(uint32_t devno)
{
	return open_file(devno, nullptr);
}

int rtc_host_reopen(int fd)
{
	host_file *f = get_file(fd);
	if (f == nullptr)
		return -EBADF;
	int r = open_file(f->inode.i_rdev, f);
	put_file(f);
	return r;
}

/* The system call's result: what the handler returned, as the int the kernel keeps of it. */
int rtc_host_ioctl(int fd, unsigned int cmd, unsigned long arg)
{
	host_file *f = get_file(fd);
	if (f == nullptr)
		return -EBADF;
	long r = generic_ioctl(f, cmd, arg);
	if (r == -kENOIOCTLCMD)
		r = f->fops->unlocked_ioctl != nullptr ? f->fops->unlocked_ioctl(&f->file, cmd, arg)
						       : -ENOTTY;
	put_file(f);
	if (r == -kENOIOCTLCMD)
		r = -ENOTTY;
	return static_cast<int>(r);
}

int rtc_host_fd_flags(int fd)
{
	host_file *f = get_file(fd);
	if (f == nullptr)
		return -EBADF;
	int flags = (f->cloexec ? RTC_HOST_FD_CLOEXEC : 0) | (f->nonblock ? RTC_HOST_FD_NONBLOCK : 0);
	put_file(f);
	return flags;
}

int rtc_host_close(int fd)
{
	host_file *f;
	{
		std::unique_lock<rtc_host::sharded_shared_mutex> guard(st().files_lock);
		auto it = st().files.find(fd);
		if (it == st().files.end())
			return -EBADF;
		f = it->second;
		st().files.erase(it);
	}
	put_file(f);
	return 0;
}

struct file *rtc_host_file(int fd)
{
	std::shared_lock<std::shared_mutex> guard(st().files_lock.reader());
	auto it = st().files.find(fd);
	return it == st().files.end() ? nullptr : &it->second->file;
}

/* ---- the module ---- */

int rtc_host_module_refs(void)
{
	return __this_module.refs.load();
}

void rtc_host_module_user_load(const char *name)
{
	if (name == nullptr)
		die("rtc_host_module_user_load: NULL name");
	std::lock_guard<std::mutex> guard(st().lock);
	if (!st().module_users.emplace(name, 1).second)
		die("rtc_host_module_user_load(%s): a module of that name is loaded already", name);
}

void rtc_host_module_user_unload(const char *name)
{
	std::lock_guard<std::mutex> guard(st().lock);
	if (name == nullptr || st().module_users.erase(name) == 0)
		die("rtc_host_module_user_unload(%s): no such module is loaded",
		    name != nullptr ? name : "NULL");
}

int rtc_host_module_user_loaded(const char *name)
{
	std::lock_guard<std::mutex> guard(st().lock);
	return name != nullptr && st().module_users.count(name) != 0;
}

int rtc_host_module_users(void)
{
	std::lock_guard<std::mutex> guard(st().lock);
	return static_cast<int>(st().module_users.size());
}

/* While exit runs, opens of the module's devices fail as they would for a module going away. */
int rtc_host_module_unload(void (*exit_fn)(void))
{
	{
		std::lock_guard<std::mutex> guard(st().lock);
		// Both refusals are the kernel's: other modules first, then open files.
		if (!st().module_users.empty() || __this_module.refs.load() != 0)
			return -EWOULDBLOCK;
		__this_module.going = true;
	}
	if (exit_fn != nullptr)
		exit_fn();
	std::lock_guard<std::mutex> guard(st().lock);
	__this_module.going = false;
	return 0;
}

} /* extern "C" */
