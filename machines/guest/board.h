// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * What every program in the test machine agrees on: the board the
 * framework is started with, and the order its modules load in (and
 * unload in, reversed). The x86_64 /init learns both from rtc_e2e --load
 * and --unload, so the shell never spells them out.
 */
#ifndef RTC_VM_BOARD_H
#define RTC_VM_BOARD_H

#include <stddef.h>
#include <string.h>

/*
 * The PC's CMOS clock, a chip whose driver never loads, and one chip for
 * each sample driver over its chip model (the models take scripted faults
 * through their module parameters).
 */
#define GUEST_BOARD_TABLE                                                                                    \
	"cmos0:cmos_clock:isa:0;ghost0:no_such_driver:i2c-1:3;hclk0:hclk:i2c-0:0;tcxo0:tcxo:i2c-1:0"

/*
 * The modules, in the order the framework needs them: the event log and the
 * diagnostics registry before anything that logs or registers, the board
 * table before the framework reads it, the drivers last.
 */
static const char *const kGuestLoadOrder[] = {"elog",	    "diag",	  "boardcfg",  "rtc",
					      "cmos_clock", "hclk_model", "tcxo_model"};
#define GUEST_N_MODULES (sizeof(kGuestLoadOrder) / sizeof(kGuestLoadOrder[0]))
/*
 * The bridge to the kernel's RTC class is loaded only when wanted: last,
 * by guest_load_all (machines/vm run, shell and demo), and unloaded first.
 * The end-to-end test loads it itself, in its bridge checks.
 */
#define GUEST_BRIDGE_MODULE "rtc_bridge"
/* The first driver module in kGuestLoadOrder: the ones before it are the framework's own. */
#define GUEST_FIRST_DRIVER 4

/* The chip each driver module of kGuestLoadOrder drives, in the same order. */
static const char *const kGuestDriverChips[] = {"cmos0", "hclk0", "tcxo0"};
#define GUEST_N_DRIVERS (sizeof(kGuestDriverChips) / sizeof(kGuestDriverChips[0]))
_Static_assert(GUEST_N_DRIVERS == GUEST_N_MODULES - GUEST_FIRST_DRIVER, "a chip for each driver module");

/* Where the machine's initramfs keeps the modules. */
#define GUEST_MODULE_DIR "/lib/rtc"

/* The n-th module to unload: the load order reversed. */
static inline const char *guest_unload_order(size_t n)
{
	return kGuestLoadOrder[GUEST_N_MODULES - 1 - n];
}

/* The parameters a module of kGuestLoadOrder is loaded with on this board. */
static inline const char *guest_module_params(const char *name)
{
	return strcmp(name, "boardcfg") == 0 ? "table=" GUEST_BOARD_TABLE : "";
}

#endif /* RTC_VM_BOARD_H */
