// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
#include "driver_object.h"

#include <dlfcn.h>

#include <utility>

#include "rtc_host.h"

namespace rtcsim
{

namespace
{

/* lib<name>.so or <name>.so, in any directory: the driver's name, or "" for neither. */
std::string DriverName(const std::string &path)
{
	// Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
	// path.
	std::string base = path.substr(path.find_last_of('/') + 1);
	const std::string so = ".so";
	// The <= also refuses a file called just ".so", which would leave no name.
	if (base.size() <= so.size() || base.compare(base.size() - so.size(), so.size(), so) != 0)
		return "";
	base.resize(base.size() - so.size());
	// Only a leading "lib" goes: libmychip.so gives mychip. A file called lib.so ends up empty and
	// so counts as refused.
	if (base.rfind("lib", 0) == 0)
		base.erase(0, 3);
	return base;
}

} // namespace

// The source loses its handle and loaded flag, so its destructor neither unloads the driver nor
// closes the object now owned here.
DriverObject::DriverObject(DriverObject &&other) noexcept
    : path_(std::move(other.path_)), name_(std::move(other.name_)),
      handle_(std::exchange(other.handle_, nullptr)), load_(other.load_), unload_(other.unload_),
      loaded_(std::exchange(other.loaded_, false))
{
}

DriverObject::~DriverObject()
{
	// Unloading has to come before dlclose, because unload_ points into the code that dlclose may
	// unmap.
	if (loaded_)
		(void)Unload(stderr);
	if (handle_ != nullptr)
		dlclose(handle_);
}

bool DriverObject::Open(FILE *err)
{
	name_ = DriverName(path_);
	if (name_.empty()) {
		std::fprintf(err, "rtcsim: --driver %s: not lib<name>.so or <name>.so\n", path_.c_str());
		return false;
	}
	// A path, not a name for the loader's search: "mychip.so" is the file here.
	const std::string file = path_.find('/') == std::string::npos ? "./" + path_ : path_;
	// RTLD_NOW makes an unresolved function fail here with a message instead of at its first call;
	// RTLD_LOCAL keeps this object's symbols from resolving those of objects opened later.
	handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (handle_ == nullptr) {
		std::fprintf(err, "rtcsim: --driver %s: %s\n", path_.c_str(), dlerror());
		return false;
	}
	const std::string load = name_ + "_load", unload = name_ + "_unload";
	// dlsym looks up the exact name, so the driver must export both functions with C linkage.
	load_ = reinterpret_cast<int (*)(void)>(dlsym(handle_, load.c_str()));
	unload_ = reinterpret_cast<int (*)(void)>(dlsym(handle_, unload.c_str()));
	if (load_ == nullptr || unload_ == nullptr) {
		std::fprintf(err, "rtcsim: --driver %s: no %s and %s in it\n", path_.c_str(), load.c_str(),
			     unload.c_str());
		// handle_ stays set on this path; the destructor closes it.
		return false;
	}
	return true;
}

int DriverObject::Load(FILE *err)
{
	// Needs a successful Open first, which is what sets load_.
	const int r = load_();
	if (r != 0) {
		std::fprintf(err, "rtcsim: loading %s failed: 0x%08x\n", name_.c_str(),
			     static_cast<unsigned>(r));
		// loaded_ is still false, so neither Unload nor the destructor will call unload_ for a
		// driver that never registered.
		return 1;
	}
	// A driver module links against rtc: rtc stays while it is loaded.
	rtc_host_module_user_load(name_.c_str());
	loaded_ = true;
	return 0;
}

int DriverObject::Unload(FILE *err)
{
	if (!loaded_)
		return 0;
	// Cleared before the call, so a failed unload is not tried again by the destructor.
	loaded_ = false;
	const int r = unload_();
	// Balances the call in Load, even when unload_ reported a failure.
	rtc_host_module_user_unload(name_.c_str());
	if (r != 0) {
		std::fprintf(err, "rtcsim: unloading %s failed: 0x%08x\n", name_.c_str(),
			     static_cast<unsigned>(r));
		return 1;
	}
	return 0;
}

} // namespace rtcsim
