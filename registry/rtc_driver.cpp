// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * Driver registration and binding. Both calls hold g_rtc_registry_mutex
 * throughout, so the duplicate check is atomic with the insertion and no
 * other task changes the registry during a walk; init and exit run with
 * neither g_rtc_lock nor the chip's rtc_mutex held.
 *
 * A driver's init and exit may change the registry themselves, as nested
 * calls of the task that holds the mutex (rtc_registry_lock): register or
 * unregister a companion driver, create or remove a chip. So a walk never
 * keeps its place in the chip list across a driver call: after each one it
 * looks up the next chip that still needs it, holding a reference on the
 * chip while the driver runs. Each step changes the chip it visits (bound,
 * or unbound), so no chip is visited twice and the walk ends.
 */
#include <rtc/rtc.h>

#include "registry/rtc_list.h"
#include "registry/rtc_lock.h"
#include "registry/rtc_log.h"
#include "registry/rtc_registry.h"
#include "registry/rtc_result_code.h"

namespace
{

constexpr int register_code(int step)
{
	return rtc_code_of(RTC_OP_DRIVER_REGISTER, step);
}

constexpr int unregister_code(int step)
{
	return rtc_code_of(RTC_OP_DRIVER_UNREGISTER, step);
}

/*
 * The drivers whose walks are running, innermost first: one frame on the
 * stack of each registration and unregistration. A driver in its walk is
 * not listed (not yet, or no longer), so only this tells a nested
 * registration of its name that the name is taken.
 */
struct rtc_walk {
	const char *name;
	const rtc_walk *outer;
};
const rtc_walk *g_rtc_walks RTC_GUARDED_BY(g_rtc_registry_mutex);

/* Pushes a walk of the driver name for the frame's scope. */
class rtc_walk_frame
{
      public:
	explicit rtc_walk_frame(const char *name) RTC_REQUIRES(g_rtc_registry_mutex)
	    : walk_{name, g_rtc_walks}
	{
		g_rtc_walks = &walk_;
	}
	~rtc_walk_frame() RTC_NO_THREAD_SAFETY_ANALYSIS
	{
		g_rtc_walks = walk_.outer;
	} // its scope holds the mutex
	rtc_walk_frame(const rtc_walk_frame &) = delete;
	rtc_walk_frame &operator=(const rtc_walk_frame &) = delete;

      private:
	rtc_walk walk_;
};

bool rtc_walk_running(const char *name) RTC_REQUIRES(g_rtc_registry_mutex)
{
	for (const rtc_walk *w = g_rtc_walks; w != nullptr; w = w->outer) {
		if (rtc_name_equal(name, w->name))
			return true;
	}
	return false;
}

/* A chip whose record names the driver arg and that is not bound yet. */
bool rtc_chip_to_bind(const rtc_desc *desc, const void *arg)
{
	return rtc_ops_peek(desc) == nullptr &&
	       rtc_name_equal(static_cast<const char *>(arg), rtc_chip_drv_name(desc));
}

/* A chip whose record names the driver arg and that is still bound. */
bool rtc_chip_to_unbind(const rtc_desc *desc, const void *arg)
{
	return rtc_ops_peek(desc) != nullptr &&
	       rtc_name_equal(static_cast<const char *>(arg), rtc_chip_drv_name(desc));
}

/*
 * The walk of the driver name: visits, in list order, each chip for which
 * match(chip, name) holds, with a reference on it while visit runs. visit
 * must change what match sees (bind or unbind the chip), or the walk
 * would visit it again.
 */
template <typename Visit>
void rtc_walk_chips(const char *name, bool (*match)(const rtc_desc *, const void *), Visit visit)
	RTC_REQUIRES(g_rtc_registry_mutex)
{
	rtc_walk_frame walk(name);
	while (true) {
		rtc_chip_ref chip(rtc_chip_get_first(match, name));
		if (chip.get() == nullptr)
			return;
		visit(chip.get());
	}
}

} // namespace

extern "C" {

int rtc_driver_register(struct rtc_driver *drv)
{
	if (drv == nullptr || drv->name == nullptr || drv->ops == nullptr) {
		RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL, "rtc driver register drv null or drv name null");
		return register_code(0);
	}
	if (rtc_check_name(drv->name) != 0) {
		RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL, "rtc driver register drv name invalid");
		return register_code(1);
	}

	rtc_registry_guard registry;
	// A driver in its own walk (its init or exit registering it again) is taken too.
	if (rtc_driver_find_by_name(drv->name) != nullptr || rtc_walk_running(drv->name)) {
		RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL, "rtc driver register drv already exist");
		return register_code(2);
	}

	const rtc_drv_ops *ops = drv->ops;
	rtc_walk_chips(drv->name, rtc_chip_to_bind, [ops](rtc_desc *desc) {
		{
			rtc_mutex_guard hold(&desc->rtc_mutex);
			rtc_ops_store(desc, ops);
		}
		if (ops->init != nullptr && ops->init(desc) != 0)
			RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL,
				"rtc init failed when device %s register driver.", rtc_chip_name(desc));
	});

	rtc_spin_guard lock;
	rtc_list_add_tail(&drv->list, g_rtc_drv_list);
	return 0;
}

int rtc_driver_unregister(const char *drv_name)
{
	if (drv_name == nullptr || drv_name[0] == '\0')
		return unregister_code(0);

	rtc_registry_guard registry;
	rtc_driver *drv = rtc_driver_find_by_name(drv_name);
	if (drv == nullptr)
		return unregister_code(1);
	{
		rtc_spin_guard lock;
		rtc_list_del(&drv->list);
	}

	rtc_walk_chips(drv->name, rtc_chip_to_unbind, [](rtc_desc *desc) {
		// Unbound before exit runs, so no new call can enter the driver after it.
		const rtc_drv_ops *ops = rtc_chip_unbind(desc);
		if (ops != nullptr && ops->exit != nullptr && ops->exit(desc) != 0)
			RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL,
				"rtc exit failed when device %s unregister driver.", rtc_chip_name(desc));
	});
	return 0;
}

} /* extern "C" */
