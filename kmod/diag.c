// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The diagnostics module as the rtc framework meets it: kernel objects
 * under /sys/kernel/ for other modules' attribute files, and a register of
 * module names, listed one per line in /sys/kernel/diag/registered.
 */
#include <linux/kobject.h>
#include <linux/list.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/sysfs.h>

#include <diag.h>

#include "rtc_compat.h"

struct diag_entry {
	struct list_head link;
	char *name;
};

static LIST_HEAD(diag_entries);
static DEFINE_MUTEX(diag_lock);
static struct kobject *diag_kobj;

/*
 * The sysfs directory goes now, not at the last put: the release may come
 * seconds later (a reference held elsewhere, or the kernel's delayed
 * release), and a module loaded again in between would find the name taken.
 */
static void diag_remove_kobject(struct kobject *kobj)
{
	kobject_del(kobj);
	kobject_put(kobj);
}

struct kobject *diag_create_kobject(const char *name)
{
	if (name == NULL)
		return NULL;
	return kobject_create_and_add(name, kernel_kobj);
}
EXPORT_SYMBOL(diag_create_kobject);

int diag_delete_kobject(struct kobject *kobj)
{
	if (kobj == NULL)
		return -EINVAL;
	diag_remove_kobject(kobj);
	return 0;
}
EXPORT_SYMBOL(diag_delete_kobject);

static struct diag_entry *diag_find_locked(const char *name)
{
	struct diag_entry *e;

	list_for_each_entry(e, &diag_entries, link) {
		if (strcmp(e->name, name) == 0)
			return e;
	}
	return NULL;
}

int diag_module_register(const char *name)
{
	struct diag_entry *e;
	int err = 0;

	if (name == NULL)
		return -EINVAL;
	e = kzalloc(sizeof(*e), GFP_KERNEL);
	if (e != NULL)
		e->name = kstrdup(name, GFP_KERNEL);
	if (e == NULL || e->name == NULL) {
		kfree(e);
		return -ENOMEM;
	}
	mutex_lock(&diag_lock);
	if (diag_find_locked(name) != NULL)
		err = -EEXIST;
	else
		list_add_tail(&e->link, &diag_entries);
	mutex_unlock(&diag_lock);
	if (err != 0) {
		kfree(e->name);
		kfree(e);
	}
	return err;
}
EXPORT_SYMBOL(diag_module_register);

int diag_module_unregister(const char *name)
{
	struct diag_entry *e = NULL;

	if (name == NULL)
		return -EINVAL;
	mutex_lock(&diag_lock);
	e = diag_find_locked(name);
	if (e != NULL)
		list_del(&e->link);
	mutex_unlock(&diag_lock);
	if (e == NULL)
		return -ENOENT;
	kfree(e->name);
	kfree(e);
	return 0;
}
EXPORT_SYMBOL(diag_module_unregister);

static ssize_t registered_show(struct kobject *kobj, struct kobj_attribute *attr, char *buf)
{
	struct diag_entry *e;
	int len = 0;

	mutex_lock(&diag_lock);
	list_for_each_entry(e, &diag_entries, link)
		len += sysfs_emit_at(buf, len, "%s\n", e->name);
	mutex_unlock(&diag_lock);
	return len;
}

static struct kobj_attribute diag_registered_attr = __ATTR_RO(registered);

static int __init diag_init(void)
{
	int err;

	diag_kobj = kobject_create_and_add("diag", kernel_kobj);
	if (diag_kobj == NULL)
		return -ENOMEM;
	err = sysfs_create_file(diag_kobj, &diag_registered_attr.attr);
	if (err != 0)
		diag_remove_kobject(diag_kobj);
	return err;
}

static void __exit diag_exit(void)
{
	struct diag_entry *e, *next;

	diag_remove_kobject(diag_kobj);
	list_for_each_entry_safe(e, next, &diag_entries, link) {
		kfree(e->name);
		kfree(e);
	}
}

module_init(diag_init);
module_exit(diag_exit);
MODULE_DESCRIPTION("Diagnostics: kernel objects and module registrations");
MODULE_LICENSE("Dual BSD/GPL");
