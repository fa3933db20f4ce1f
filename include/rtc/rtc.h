/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The framework's records and calls, as chip drivers, board code and other
 * kernel modules see them. Field order is ABI: drivers and the board
 * configuration are built separately against this header.
 */
#ifndef RTC_RTC_H
#define RTC_RTC_H

#include <stdint.h>

#include <rtc/rtc_time.h>
#include <rtc_pf_types.h> /* struct rtc_pf_mutex: its size is the running kernel's, from the backend */

/*
 * A result the caller must look at: a lookup's, or one that says whether
 * the record it filled holds anything. C++ callers are held to it; for C
 * (the drivers, built by the kernel's C dialects) it is nothing.
 */
#if defined(__cplusplus)
#define RTC_NODISCARD [[nodiscard]]
#else
#define RTC_NODISCARD
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct cdev;
struct kobject;

/* Circular doubly linked list link, laid out as the kernel's. */
struct rtc_list_head {
	struct rtc_list_head *next;
	struct rtc_list_head *prev;
};

/*
 * One chip of the board table. Owned by the board configuration and kept
 * by pointer while the chip exists; the table ends at the first record
 * whose chip_name is NULL. Seven 32-bit words on the target.
 */
struct rtc_chip_cfg {
	const char *chip_name; /* 1..32 bytes, unique; also the device node's name */
	const char *drv_name;  /* 1..32 bytes: the driver that serves the chip */
	const char *bus_name;  /* shown in the chip listing only */
	int32_t bus_type;      /* shown in the chip listing only */
	uint32_t reserved[3];  /* the board configuration's own */
};

struct rtc_desc;

/*
 * A driver's entry points; any slot may be NULL. Every entry point gets the
 * chip descriptor first and returns 0 for success. set_time, get_time,
 * get_batteryalarm, get_temperature, clear_halt and get_capability run
 * with the chip's rtc_mutex held; init and exit run without it.
 */
struct rtc_drv_ops {
	int (*init)(struct rtc_desc *desc);
	int (*set_time)(struct rtc_desc *desc, const rtc_time_info *bcd);
	int (*get_time)(struct rtc_desc *desc, rtc_time_info *bcd);
	int (*get_batteryalarm)(struct rtc_desc *desc, uint32_t *alarm);
	int (*get_temperature)(struct rtc_desc *desc, uint32_t *temperature);
	int (*clear_halt)(struct rtc_desc *desc);
	int (*reserved1)(struct rtc_desc *desc); /* never called */
	int (*reserved2)(struct rtc_desc *desc); /* never called */
	int (*exit)(struct rtc_desc *desc);
	int (*get_capability)(struct rtc_desc *desc, uint32_t *capability);
};

/*
 * A driver's registration record, owned by the driver module; the framework
 * writes only its link, between register and unregister.
 */
struct rtc_driver {
	struct rtc_list_head list;
	const char *name;	       /* 1..32 bytes, unique among drivers */
	const struct rtc_drv_ops *ops; /* must not be NULL */
};

/* A chip descriptor: made by rtc_device_create, freed by rtc_device_destroy. */
struct rtc_desc {
	struct rtc_list_head list;
	struct rtc_chip_cfg *cfg;      /* never changed, never freed here */
	struct rtc_pf_mutex rtc_mutex; /* serialises every driver call but init/exit */
	const struct rtc_drv_ops *ops; /* NULL while unbound */
	uint32_t devno;		       /* g_rtc_devno + minor */
	uint32_t minor;		       /* 0..15 */
	struct cdev *cdev;
	uint32_t reserved[2]; /* the framework's own; drivers leave them alone */
};

/* Lookups: NULL for a miss or a name that breaks the 1..32-byte rule. */
RTC_NODISCARD struct rtc_desc *rtc_chip_find_by_name(const char *chip_name);
RTC_NODISCARD struct rtc_driver *rtc_driver_find_by_name(const char *drv_name);

/* Driver registration, binding every chip that names the driver. */
int rtc_driver_register(struct rtc_driver *drv);
int rtc_driver_unregister(const char *drv_name);

/* Chip devices. destroy returns the bound driver's exit result. */
int rtc_device_create(struct rtc_chip_cfg *cfg);
int rtc_device_destroy(const char *chip_name);

/* Clock access by chip name; times in binary form. May sleep. */
int drv_rtc_set_time(const char *chip_name, const rtc_time_info *time);
RTC_NODISCARD int drv_rtc_get_time(const char *chip_name, rtc_time_info *time);
RTC_NODISCARD int drv_rtc_get_batteryalarm(const char *chip_name, uint32_t *alarm);
RTC_NODISCARD int drv_rtc_get_temperature(const char *chip_name, uint32_t *temperature);
int drv_rtc_clear_halt(const char *chip_name);
RTC_NODISCARD int drv_rtc_get_capability(const char *chip_name, uint32_t *capability);

/*
 * Adds one second to a BCD record. 0 on success; -1 after one message on
 * channel 17, leaving the record unchanged. Clears every flag bit on
 * success. It logs, so the framework has it, not the pure time library
 * (rtc_time), which a user program may link alone.
 */
RTC_NODISCARD int rtc_time_carry_by_second_bcd(rtc_time_info *time);

/* Register-access stubs: log a fixed text to the kernel log, return 0. */
RTC_NODISCARD int drv_rtc_read_reg(const char *chip_name, uint32_t reg, uint32_t *value);
int drv_rtc_write_reg(const char *chip_name, uint32_t reg, uint32_t value);

/* The diagnostics object "rtc_chip", or NULL (after a message). */
struct kobject *rtc_get_diag_kobject(void);

/* Module start and stop. */
int rtc_module_init(void);
void rtc_module_exit(void);
/*
 * What the loader is to be told of the last start: 0 after a start that
 * succeeded, else the negative errno of the kernel call that failed it,
 * whole. The code rtc_module_init returns keeps only its low byte.
 */
int rtc_module_start_errno(void);

#ifdef __cplusplus
}
#endif

#endif /* RTC_RTC_H */
