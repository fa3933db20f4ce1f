/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/* Registry helpers shared by the registry, the access calls and the device file. */
#ifndef RTC_REGISTRY_H
#define RTC_REGISTRY_H

#include "platform/pf_sync.h"
#include "platform/pf_sysfs.h"
#include "registry/rtc_list.h"

/* ---- a chip's binding ---- */

/*
 * ops is set and cleared while other processors read it without
 * g_rtc_lock: it is always loaded and stored whole, and a table seen
 * through it is seen complete.
 */
[[nodiscard]] inline const rtc_drv_ops *rtc_ops_load(const rtc_desc *desc)
{
	return __atomic_load_n(&desc->ops, __ATOMIC_ACQUIRE);
}

/*
 * For a caller that decides by the value or holds the chip's mutex: every
 * store is made under that mutex or before the chip is published under
 * g_rtc_lock, so the lock orders what the table holds and the load itself
 * needs no barrier of its own (one on every command on weakly ordered
 * processors).
 */
[[nodiscard]] inline const rtc_drv_ops *rtc_ops_peek(const rtc_desc *desc)
{
	return __atomic_load_n(&desc->ops, __ATOMIC_RELAXED);
}

inline void rtc_ops_store(rtc_desc *desc, const rtc_drv_ops *ops)
{
	__atomic_store_n(&desc->ops, ops, __ATOMIC_RELEASE);
}

/*
 * reserved[RTC_DESC_REFS] counts the references on a descriptor: one of
 * the chip list's while the chip is listed (removal takes it over), one
 * per open device file, one per access call in flight. References are
 * taken only under g_rtc_lock, in the lookup that finds the chip listed,
 * and dropped without it; the last one frees the descriptor, so nobody
 * holding one ever sees freed memory.
 */
constexpr int RTC_DESC_REFS = 0;

/*
 * What rtc_device_create allocates: the descriptor, then what it owns, in
 * one zero-filled block that kfree of the descriptor frees. The block
 * copies what the framework itself reads of the chip's configuration
 * record (the names, and the bus name and type that the chip listing
 * shows): a record belongs to its creator, and a creator that unloads
 * without removing its chip takes the record with it. Lookups, binding
 * walks, messages and listings then still read only the framework's own
 * memory. The bus name, of any length, follows the block.
 */
struct rtc_desc_block {
	rtc_desc desc; /* first: a descriptor's address is its block's */
	char chip_name[RTC_NAME_MAX + 1];
	char drv_name[RTC_NAME_MAX + 1];
	const char *bus_name; /* the copy after the block, or NULL as the record had it */
	int32_t bus_type;
};

/* The most of a bus name a listing can show: the page, less its NUL. */
constexpr size_t RTC_BUS_NAME_SHOWN = RTC_PF_SHOW_BUF_SIZE - 1;

[[nodiscard]] inline const rtc_desc_block *rtc_desc_block_of(const rtc_desc *desc)
{
	return reinterpret_cast<const rtc_desc_block *>(desc);
}

/* The chip's name as it was created, owned by the descriptor. */
[[nodiscard]] inline const char *rtc_chip_name(const rtc_desc *desc)
{
	return rtc_desc_block_of(desc)->chip_name;
}

/* The name of the driver the chip's record named at creation. */
[[nodiscard]] inline const char *rtc_chip_drv_name(const rtc_desc *desc)
{
	return rtc_desc_block_of(desc)->drv_name;
}

/* Exact byte-for-byte equality of two NUL-terminated names. */
[[nodiscard]] bool rtc_name_equal(const char *key, const char *name);
/* Copies a name of at most RTC_NAME_MAX bytes, cut there if longer, with its NUL. */
void rtc_name_copy(char (&dst)[RTC_NAME_MAX + 1], const char *src);

/* Lookups with g_rtc_lock held by the caller. */
[[nodiscard]] rtc_desc *rtc_chip_find_by_name_under_list_lock(const char *chip_name) RTC_REQUIRES(g_rtc_lock);
[[nodiscard]] rtc_desc *rtc_chip_find_by_devno_under_list_lock(uint32_t devno) RTC_REQUIRES(g_rtc_lock);

/* The listed chip of that name or number with a reference taken, or NULL. */
[[nodiscard]] rtc_desc *rtc_chip_get_by_name(const char *chip_name);
[[nodiscard]] rtc_desc *rtc_chip_get_by_devno(uint32_t devno);
/* Drops a reference; the last one frees the descriptor. */
void rtc_chip_put(rtc_desc *desc);

/* A reference taken by a lookup, dropped at the end of the scope. */
class rtc_chip_ref
{
      public:
	explicit rtc_chip_ref(rtc_desc *desc) : desc_(desc) {}
	~rtc_chip_ref()
	{
		if (desc_ != nullptr)
			rtc_chip_put(desc_);
	}
	rtc_chip_ref(const rtc_chip_ref &) = delete;
	rtc_chip_ref &operator=(const rtc_chip_ref &) = delete;
	rtc_desc *get() const { return desc_; }

      private:
	rtc_desc *desc_;
};

/*
 * g_rtc_registry_mutex, taken by the registry's changes and held across
 * the driver calls they make (init, exit), so that a change and its
 * binding walk are one step for everybody else. A driver's init or exit
 * may itself change the registry (register a companion driver, unregister
 * one): such a nested change, made by the task that holds the mutex
 * already, goes ahead inside the outer one instead of waiting for itself.
 */
void rtc_registry_lock() RTC_ACQUIRE(g_rtc_registry_mutex);
void rtc_registry_unlock() RTC_RELEASE(g_rtc_registry_mutex);

/* Holds g_rtc_registry_mutex for the guard's scope (nested in its holder's own hold). */
class RTC_SCOPED_CAPABILITY rtc_registry_guard
{
      public:
	rtc_registry_guard() RTC_ACQUIRE(g_rtc_registry_mutex) { rtc_registry_lock(); }
	~rtc_registry_guard() RTC_RELEASE() { rtc_registry_unlock(); }
	rtc_registry_guard(const rtc_registry_guard &) = delete;
	rtc_registry_guard &operator=(const rtc_registry_guard &) = delete;
};

/*
 * The first listed chip, in list order, for which match(desc, arg) holds
 * (any chip when match is NULL), with a reference taken; NULL when there
 * is none. match runs under g_rtc_lock and must not sleep. A walk that
 * calls into drivers looks its next chip up again after each call, so a
 * chip that a nested change removed is never followed.
 */
[[nodiscard]] rtc_desc *rtc_chip_get_first(bool (*match)(const rtc_desc *desc, const void *arg),
					   const void *arg);

/*
 * Removes the chip desc, on which the caller holds a reference, as
 * rtc_device_destroy removes a chip by name: the same result, or that
 * function's code for a name no chip has when desc is no longer listed.
 */
[[nodiscard]] int rtc_device_remove(rtc_desc *desc);

/*
 * What module start made for the chips' device files, handed down once
 * the class and the device numbers exist: the registry never reaches up
 * for the module's globals or the device file's operations.
 */
struct rtc_registry_setup {
	struct rtc_pf_class *cls;	/* every chip's node is made in it */
	uint32_t devno;			/* first of the RTC_MINORS device numbers */
	const struct rtc_pf_fops *fops; /* every chip's character device uses them */
};

extern "C" {
/* Records setup for the devices made from now on; NULL forgets it (module stop). */
void rtc_registry_set_up(const struct rtc_registry_setup *setup);
}

/*
 * Unbinds a chip under its rtc_mutex, so a call already inside the driver
 * finishes first; returns the table it was bound to, or NULL.
 */
const rtc_drv_ops *rtc_chip_unbind(rtc_desc *desc);

#endif /* RTC_REGISTRY_H */
