// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * A chip driver of the user's own, built as a shared object against the
 * installed SDK from the same source as its kernel module (rtcsim --driver
 * FILE): FILE named lib<name>.so or <name>.so defines <name>_load and
 * <name>_unload, as the template does; the framework's calls it makes are
 * rtcsim's own (rtcsim exports its symbols to the objects it opens).
 */
#ifndef RTC_TOOLS_RTCSIM_DRIVER_OBJECT_H
#define RTC_TOOLS_RTCSIM_DRIVER_OBJECT_H

#include <cstdio>
#include <string>

namespace rtcsim
{

class DriverObject
{
      public:
	explicit DriverObject(std::string path) : path_(std::move(path)) {}
	~DriverObject();
	DriverObject(const DriverObject &) = delete;
	DriverObject &operator=(const DriverObject &) = delete;
	DriverObject(DriverObject &&other) noexcept;

	/* Opens the object and finds its two functions; false with the reason on err. */
	bool Open(FILE *err);
	/* Registers the driver (binding it to the board's chips of its name); 0 or 1, the reason on err. */
	int Load(FILE *err);
	/* Unregisters it when loaded; 0 or 1, the reason on err. */
	int Unload(FILE *err);

      private:
	std::string path_, name_;
	void *handle_ = nullptr;
	int (*load_)(void) = nullptr;
	int (*unload_)(void) = nullptr;
	bool loaded_ = false;
};

} // namespace rtcsim

#endif
