# SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
# shellcheck shell=bash
# shellcheck disable=SC2034 # what a profile sets, tools/vm reads
#
# What the mips profiles share: the board's processor, 32-bit big-endian
# MIPS with two virtual processors, on the emulator's Malta board, and a
# kernel of our own built by tools/vm-mips/build-kernel $KERNEL (cached
# outside the tree). The guest programs are static mips-linux-gnu binaries
# and the test program itself is /init. A profile sets KERNEL (and
# KERNEL_FLAVOUR=debug for the kernel with the checkers) and sources this.

PROFILE_ARCH=mips

profile_setup() {
	command -v qemu-system-mips >/dev/null || die "qemu-system-mips missing: install qemu-system-mips"
	command -v mips-linux-gnu-gcc >/dev/null || die "mips-linux-gnu-gcc missing: install gcc-mips-linux-gnu"
	local obj
	obj=$("$ROOT/tools/vm-mips/build-kernel" "$KERNEL" ${KERNEL_FLAVOUR:+"$KERNEL_FLAVOUR"}) ||
		die "the mips $KERNEL ${KERNEL_FLAVOUR:+$KERNEL_FLAVOUR }kernel did not build"
	KERNEL_DESC="$(cat "$obj/include/config/kernel.release") (mips${KERNEL_FLAVOUR:+, $KERNEL_FLAVOUR}, $obj)"
	MIPS_VMLINUX=$obj/vmlinux
	KDIR=$obj
	KMAKE=(ARCH=mips CROSS_COMPILE=mips-linux-gnu-)
	GUEST_CC=mips-linux-gnu-gcc
	GUEST_CXX=mips-linux-gnu-g++
	QEMU=qemu-system-mips
	# The board has no debug-exit device and the emulator exits 0 after a
	# panic too: the verdict is the summary line alone.
	EXIT_STATUS_IS_VERDICT=0
	# No shell for this processor: the test program shows the framework instead.
	SHELL_MODE=demo
	# The 34K core has two virtual processors (more are unreliable in the
	# emulator); 34Kf is the emulator's model of the board's 34Kc.
	# One host thread runs both: the emulator's multi-threaded translation
	# lets a processor write the other's Cause register and halt it (dvpe)
	# while that one goes on running, which the kernel's inter-processor
	# interrupts do on every wake-up; it showed as user processes killed by
	# SIGILL or SIGBUS that they never earned and as machines that stopped
	# dead. Run in turn, the processors' counters start in step and the
	# kernel must not resync them (nocountsync, the sync-r4k-timer patches).
	# shellcheck disable=SC2054 # "tcg,thread=single" is one argument
	QEMU_MACHINE=(-M malta -cpu 34Kf -smp "$SMP" -m 256 -accel tcg,thread=single)
	# One host thread for both processors also means that a busy host can
	# leave a processor unscheduled for the 21 s after which the kernel
	# reports an RCU stall, with a stack dump that fails the test for a
	# fault of the host, not of the kernel (seen after the by-name race
	# check at host loads of 3 to 15). Two minutes still catch a real stall.
	KERNEL_ARGS="nocountsync rcupdate.rcu_cpu_stall_timeout=120"
	# The board's whole run takes 270 to 280 s on an idle host, so the
	# default 300 s bound on a machine that has not powered off ended a
	# sound run on a loaded 2-processor host (exit 124 at 300 s). The
	# bound only catches a machine that hangs; 600 s still does.
	TIMEOUT=${RTC_VM_TIMEOUT:-600}
	# The checkers slow the emulated machine down several times.
	# The guest checks that the kernel has every checker (rtcvm_checkers).
	if [ -n "${KERNEL_FLAVOUR:-}" ]; then
		TIMEOUT=${RTC_VM_TIMEOUT:-1500}
		KERNEL_ARGS+=" rtcvm_checkers=1"
	fi
}

profile_boot_kernel() { echo "$MIPS_VMLINUX"; }

# The emulator, the cross compilers, and what a kernel build needs.
mips_common_packages() {
	"$ROOT/tools/packages" vm-mips
}
