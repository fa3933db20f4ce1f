# SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
#
# The rtc framework's driver SDK, for a chip driver built out of tree. A
# driver's whole Kbuild is
#
#   obj-m := mychip.o
#   include /usr/share/rtc/rtc-driver.mk
#
# and it builds with the kernel's usual external-module command,
# `make -C /lib/modules/<release>/build M=$PWD`. Each module NAME of obj-m
# is NAME_drv.c (the driver, as the template names it: it includes
# chipdrv.h and defines NAME_load and NAME_unload) and the module glue
# (chipdrv_module.c, copied in as NAME_module.c). The framework's headers
# are beside this file; the types and Module.symvers of the kernel being
# built for are in ../../lib/rtc/<release>/ from here, as
# `make -C kmod install-sdk` or the DKMS package put them (RTC_SDK_KERNEL
# names another place). Without this file, the same in the kernel's own
# terms: ccflags-y += -I<that directory> -I<this one>/include
# -I<this one>/compat, and KBUILD_EXTRA_SYMBOLS += <that directory>/Module.symvers.

RTC_SDK := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
RTC_SDK_KERNEL ?= $(abspath $(RTC_SDK)/../../lib/rtc/$(KERNELRELEASE))

ifeq ($(wildcard $(RTC_SDK_KERNEL)/Module.symvers),)
$(error rtc: no framework SDK for kernel $(KERNELRELEASE) in $(RTC_SDK_KERNEL) (make -C kmod install-sdk, or the rtc-dkms package, installs it))
endif

ccflags-y += -I$(RTC_SDK_KERNEL) -I$(RTC_SDK)/include -I$(RTC_SDK)/compat
KBUILD_EXTRA_SYMBOLS += $(RTC_SDK_KERNEL)/Module.symvers

rtc_sdk_modules := $(patsubst %.o,%,$(obj-m))
# The drivers declare where they first use a name, which 4.4's gnu89 warns of.
$(foreach m,$(rtc_sdk_modules),$(eval $(m)-y := $(m)_drv.o $(m)_module.o) \
	$(eval CFLAGS_$(m)_module.o := -DCHIPDRV_MODULE=$(m)) \
	$(eval CFLAGS_$(m)_drv.o := -Wno-declaration-after-statement))

# Kept (not an intermediate file make may delete): modpost reads it too.
.SECONDARY: $(foreach m,$(rtc_sdk_modules),$(obj)/$(m)_module.c)
$(obj)/%_module.c: $(RTC_SDK)/chipdrv_module.c
	cp $< $@
