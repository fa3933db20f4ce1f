// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * Kernel objects and their read-only attribute files.
 *
 * Reads of a group's files and the group's removal follow a reader/writer
 * scheme: any number of show callbacks run at once, each counted on its
 * group, without the lock held; removal first unlinks the files, so no new
 * read can start, then waits until the count falls to zero.
 */
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "host_internal.h"
#include "platform/pf_sysfs.h"

using rtc_host::die;

struct kobject {
	std::string name;
	std::string path;
};

/* The backend's own copy of a framework attribute, one per file, as the kernel's backend builds. */
struct kobj_attribute {
	rtc_pf_attribute attr;
};

namespace
{

constexpr size_t kPage = RTC_PF_SHOW_BUF_SIZE;
constexpr size_t kGuard = 4096;
constexpr unsigned char kGuardByte = 0xa5;
constexpr long kMaxErrno = 4095;

struct group_entry {
	struct kobject *kobj;
	const rtc_pf_attr_group *grp;
	std::vector<std::string> files;
	std::vector<std::unique_ptr<kobj_attribute>> copies; /* one per file, in file order */
	int running = 0;				     /* show callbacks in progress */
	bool removing = false;
};

struct attr_file {
	group_entry *group;
	kobj_attribute *attr;
};

/* Built on first use and never destroyed: usable before static construction
 * and after static destruction, by whichever thread comes first or last. */
struct sysfs_state {
	std::mutex lock;
	std::condition_variable show_done;
	std::map<std::string, struct kobject *> kobjects; /* path -> object */
	std::vector<group_entry *> groups;
	std::map<std::string, attr_file> attr_files; /* path -> file */
};

sysfs_state &st()
{
	static auto *s = new sysfs_state;
	return *s;
}

/* The group whose show callback this thread is running, if any. */
thread_local const group_entry *t_in_show;

struct kobject *live_kobject_locked(const struct kobject *kobj, const char *call)
{
	if (kobj == nullptr)
		die("%s: NULL kobject; a real kernel dereferences it and crashes", call);
	// By address: a stale pointer must not be read to find out that it is stale.
	for (const auto &entry : st().kobjects) {
		if (entry.second == kobj)
			return entry.second;
	}
	die("%s(%p): not a live kernel object", call, static_cast<const void *>(kobj));
}

/* The group grp on kobj, or with grp NULL any group on kobj, that is not being removed. */
group_entry *find_group_locked(const struct kobject *kobj, const rtc_pf_attr_group *grp)
{
	for (group_entry *g : st().groups) {
		if (g->kobj == kobj && (grp == nullptr || g->grp == grp) && !g->removing)
			return g;
	}
	return nullptr;
}

void remove_group_locked(std::unique_lock<std::mutex> &lock, group_entry *g)
{
	if (t_in_show == g)
		die("sysfs_remove_group(%s) from one of the group's own show callbacks: it would wait "
		    "forever",
		    g->kobj->name.c_str());
	for (const std::string &path : g->files)
		st().attr_files.erase(path);
	g->removing = true;
	st().show_done.wait(lock, [g] { return g->running == 0; });
	std::erase(st().groups, g);
	delete g;
}

/*
 * Why the kernel would change or refuse a file's mode, or NULL: it masks
 * every bit outside 0664 with a warning, and its attribute macros refuse
 * at build time a file writable by others or one whose group or others
 * may do what its owner may not.
 */
const char *mode_fault(unsigned int mode)
{
	if ((mode & ~0664u) != 0)
		return "bits outside 0664, which the kernel masks with a warning";
	if (((mode >> 6) & 4) < ((mode >> 3) & 4) || ((mode >> 3) & 4) < (mode & 4))
		return "readable by group or others but not by those before them";
	if (((mode >> 6) & 2) < ((mode >> 3) & 2))
		return "writable by the group but not the owner";
	return nullptr;
}

/* The paths of the group's files; a file or group that is there already aborts, where the kernel warns. */
void group_paths_locked(const struct kobject *kobj, const rtc_pf_attr_group *grp,
			std::vector<std::string> *out)
{
	for (const group_entry *g : st().groups) {
		if (g->kobj == kobj && (g->grp == grp || (grp->name != nullptr && g->grp->name != nullptr &&
							  std::strcmp(g->grp->name, grp->name) == 0)))
			die("sysfs_create_group(%s): the group %s is there already; the kernel warns of a "
			    "duplicate",
			    kobj->name.c_str(), grp->name != nullptr ? grp->name : "(unnamed)");
	}
	std::string dir = kobj->path + "/";
	if (grp->name != nullptr)
		dir += std::string(grp->name) + "/";
	for (const rtc_pf_attribute *const *a = grp->attrs; *a != nullptr; ++a) {
		if ((*a)->name == nullptr)
			die("sysfs_create_group(%s): an attribute without a name", kobj->name.c_str());
		if (const char *why = mode_fault((*a)->mode))
			die("sysfs_create_group(%s): attribute %s has mode 0%o: %s", kobj->name.c_str(),
			    (*a)->name, (*a)->mode, why);
		std::string path = dir + (*a)->name;
		bool taken = st().attr_files.count(path) != 0;
		for (const std::string &earlier : *out)
			taken = taken || earlier == path;
		if (taken)
			die("sysfs_create_group(%s): %s is there already; the kernel warns of a duplicate "
			    "file name",
			    kobj->name.c_str(), path.c_str());
		out->push_back(std::move(path));
	}
}

} // namespace

const char *rtc_host::kobject_name(const struct kobject *kobj, const char *call)
{
	std::lock_guard<std::mutex> guard(st().lock);
	return live_kobject_locked(kobj, call)->name.c_str();
}

void rtc_host::sysfs_resources(struct rtc_host_resources *out)
{
	std::lock_guard<std::mutex> guard(st().lock);
	out->groups = static_cast<int>(st().groups.size());
	out->kobjects = static_cast<int>(st().kobjects.size());
}

extern "C" {

struct kobject *rtc_host_kobject_create(const char *name)
{
	rtc_host::might_sleep("kobject_create");
	if (name == nullptr)
		die("kobject_create: NULL name");
	auto *kobj = new kobject{name, std::string("/sys/kernel/") + name};
	std::lock_guard<std::mutex> guard(st().lock);
	if (!st().kobjects.emplace(kobj->path, kobj).second) {
		delete kobj;
		return nullptr;
	}
	return kobj;
}

/* Like the kernel, dropping the object takes its remaining files with it. */
void rtc_host_kobject_put(struct kobject *kobj)
{
	rtc_host::might_sleep("kobject_put");
	if (kobj == nullptr)
		return;
	std::unique_lock<std::mutex> lock(st().lock);
	live_kobject_locked(kobj, "kobject_put");
	while (group_entry *g = find_group_locked(kobj, nullptr))
		remove_group_locked(lock, g);
	st().kobjects.erase(kobj->path);
	delete kobj;
}

const char *rtc_host_kobject_path(const struct kobject *kobj)
{
	return kobj != nullptr ? kobj->path.c_str() : nullptr;
}

int rtc_pf_sysfs_create_group(struct kobject *kobj, const struct rtc_pf_attr_group *grp)
{
	rtc_host::might_sleep("sysfs_create_group");
	{
		std::lock_guard<std::mutex> guard(st().lock);
		live_kobject_locked(kobj, "sysfs_create_group");
	}
	if (grp == nullptr)
		die("sysfs_create_group(%s): NULL group", kobj->name.c_str());
	int err = rtc_host_inject(RTC_HOST_SYSFS_CREATE_GROUP);
	if (err == 0 && grp->attrs == nullptr)
		err = -EINVAL;
	if (err == 0) {
		std::lock_guard<std::mutex> guard(st().lock);
		std::vector<std::string> paths;
		group_paths_locked(kobj, grp, &paths);
		auto *g = new group_entry{kobj, grp, std::move(paths), {}};
		const rtc_pf_attribute *const *a = grp->attrs;
		for (const std::string &path : g->files) {
			g->copies.push_back(std::make_unique<kobj_attribute>(kobj_attribute{**a++}));
			st().attr_files[path] = {g, g->copies.back().get()};
		}
		st().groups.push_back(g);
	}
	rtc_host::trace_result(err, "sysfs_create_group %s", kobj->name.c_str());
	return err;
}

void rtc_pf_sysfs_remove_group(struct kobject *kobj, const struct rtc_pf_attr_group *grp)
{
	rtc_host::might_sleep("sysfs_remove_group");
	std::unique_lock<std::mutex> lock(st().lock);
	live_kobject_locked(kobj, "sysfs_remove_group");
	if (grp == nullptr)
		die("sysfs_remove_group(%s): NULL group", kobj->name.c_str());
	rtc_host_trace("sysfs_remove_group %s", kobj->name.c_str());
	group_entry *g = find_group_locked(kobj, grp);
	if (g == nullptr) {
		// The kernel only warns here.
		std::fprintf(stderr,
			     "rtc_host: warning: sysfs_remove_group(%s): no such group on the object\n",
			     kobj->name.c_str());
		return;
	}
	remove_group_locked(lock, g);
}

long rtc_host_sysfs_read(const char *path, char *buf, size_t size)
{
	struct kobject *kobj;
	group_entry *group;
	kobj_attribute *attr;
	{
		std::lock_guard<std::mutex> guard(st().lock);
		auto it = path != nullptr ? st().attr_files.find(path) : st().attr_files.end();
		if (it == st().attr_files.end())
			return -ENOENT;
		group = it->second.group;
		attr = it->second.attr;
		kobj = group->kobj;
		group->running++;
	}

	// A fresh page with a guard area behind it, so a show that overruns is caught.
	std::unique_ptr<unsigned char[]> page(new unsigned char[kPage + kGuard]);
	std::memset(page.get(), 0, kPage);
	std::memset(page.get() + kPage, kGuardByte, kGuard);
	const group_entry *outer = t_in_show;
	t_in_show = group;
	rtc_pf_ssize_t r = -EIO;
	if (attr->attr.show != nullptr)
		r = attr->attr.show(kobj, attr, reinterpret_cast<char *>(page.get()));
	t_in_show = outer;
	{
		std::lock_guard<std::mutex> guard(st().lock);
		if (--group->running == 0 && group->removing)
			st().show_done.notify_all();
	}

	for (size_t i = 0; i < kGuard; ++i) {
		if (page[kPage + i] != kGuardByte)
			die("show of %s wrote past its %zu-byte page (byte %zu)", path, kPage, kPage + i);
	}
	if (r > static_cast<rtc_pf_ssize_t>(kPage - 1) || r < -kMaxErrno)
		die("show of %s returned %td: neither a length below %zu nor a negative errno", path, r,
		    kPage);
	if (size != 0) {
		size_t n = r > 0 ? static_cast<size_t>(r) : 0;
		n = n < size - 1 ? n : size - 1;
		std::memcpy(buf, page.get(), n);
		buf[n] = '\0';
	}
	return r;
}

int rtc_host_sysfs_mode(const char *path)
{
	std::lock_guard<std::mutex> guard(st().lock);
	auto it = path != nullptr ? st().attr_files.find(path) : st().attr_files.end();
	return it == st().attr_files.end() ? -ENOENT : it->second.attr->attr.mode;
}

} /* extern "C" */
