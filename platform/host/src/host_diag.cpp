// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/* The diagnostics stand-in: objects are host kernel objects; registrations are names. */
#include <cerrno>
#include <mutex>
#include <set>
#include <string>

#include "diag.h"
#include "diag_host.h"
#include "host_internal.h"

namespace
{

/* Built on first use and never destroyed: usable before static construction
 * and after static destruction, by whichever thread comes first or last. */
struct diag_state {
	std::mutex lock;
	std::set<std::string> registered;
};

diag_state &st()
{
	static auto *s = new diag_state;
	return *s;
}

const char *shown(const char *name)
{
	return name != nullptr ? name : "NULL";
}

} // namespace

extern "C" {

struct kobject *diag_create_kobject(const char *name)
{
	rtc_host::might_sleep("diag_create_kobject");
	// The injection call comes before the name check, so a NULL name still counts as a call, and
	// an armed fault's errno wins over -EINVAL.
	int err = rtc_host_inject(RTC_HOST_DIAG_CREATE_KOBJECT);
	struct kobject *kobj = nullptr;
	if (err == 0 && name == nullptr)
		err = -EINVAL;
	if (err == 0) {
		kobj = rtc_host_kobject_create(name);
		// The caller sees only NULL for every failure; the errno chosen here shows up in the trace
		// alone.
		if (kobj == nullptr)
			err = -EEXIST;
	}
	rtc_host::trace_result(err, "diag_create_kobject %s", shown(name));
	return kobj;
}

int diag_delete_kobject(struct kobject *kobj)
{
	rtc_host::might_sleep("diag_delete_kobject");
	if (kobj == nullptr) {
		rtc_host::trace_result(-EINVAL, "diag_delete_kobject NULL");
		return -EINVAL;
	}
	// The name is read before the put, because the put may drop the last reference and with it the
	// object.
	rtc_host_trace("diag_delete_kobject %s", rtc_host::kobject_name(kobj, "diag_delete_kobject"));
	rtc_host_kobject_put(kobj);
	return 0;
}

int diag_module_register(const char *name)
{
	rtc_host::might_sleep("diag_module_register");
	int err = rtc_host_inject(RTC_HOST_DIAG_MODULE_REGISTER);
	if (err == 0 && name == nullptr)
		err = -EINVAL;
	if (err == 0) {
		// The guard ends with this block, so tracing, which takes its own lock, runs with the
		// registry unlocked.
		std::lock_guard<std::mutex> guard(st().lock);
		if (!st().registered.insert(name).second)
			err = -EEXIST;
	}
	rtc_host::trace_result(err, "diag_module_register %s", shown(name));
	return err;
}

int diag_module_unregister(const char *name)
{
	rtc_host::might_sleep("diag_module_unregister");
	int err;
	{
		std::lock_guard<std::mutex> guard(st().lock);
		// NULL must be ruled out first, since a std::string cannot be built from it. It yields
		// -ENOENT here, where registering NULL gives -EINVAL. Registering "x" once and
		// unregistering it twice returns 0, then -ENOENT.
		err = name != nullptr && st().registered.erase(name) != 0 ? 0 : -ENOENT;
	}
	rtc_host::trace_result(err, "diag_module_unregister %s", shown(name));
	return err;
}

int diag_host_registered(const char *name)
{
	std::lock_guard<std::mutex> guard(st().lock);
	return name != nullptr && st().registered.count(name) != 0;
}

int diag_host_registrations(void)
{
	std::lock_guard<std::mutex> guard(st().lock);
	return static_cast<int>(st().registered.size());
}

} /* extern "C" */
