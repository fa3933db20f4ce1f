# SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
# shellcheck shell=bash
# shellcheck disable=SC2034 # what a profile sets, tools/vm reads
#
# What the x86_64 profiles share: Debian's kernel of one generation, as
# installed (image in /boot, headers in /usr/src), on the emulator's PC.
# A profile sets KERNEL (the generation) and sources this.

PROFILE_ARCH=x86_64

# Releases of generation $KERNEL for the generic amd64 flavour:
# 6.1.0-59-amd64, 6.12.122+deb12-amd64 (not -rt-, not -cloud-).
x86_release_pattern() {
	echo "^${KERNEL//./\\.}\\.[^-]+(-[0-9]+)?-amd64\$"
}

# The newest release of the generation with both an image in /boot and
# headers in /usr/src; the machine's running kernel plays no part.
x86_release() {
	local d v best=
	for d in /usr/src/linux-headers-*; do
		v=${d#/usr/src/linux-headers-}
		[[ $v =~ $(x86_release_pattern) ]] || continue
		if [ ! -f "$d/Module.symvers" ] || [ ! -f "/boot/vmlinuz-$v" ]; then
			continue
		fi
		best=$(printf '%s\n%s\n' "$best" "$v" | sed '/^$/d' | sort -V | tail -1)
	done
	[ -n "$best" ] || die "no $KERNEL kernel with both image and headers: install $(profile_packages | tr '\n' ' ')"
	echo "$best"
}

# The uncompressed kernel boots in less than half the time of the compressed
# one under translation; it is taken out of the image once per release.
x86_image() {
	local rel=$1 img=/boot/vmlinuz-$1 elf=$OUT/vmlinux-$1 off
	if [ ! -s "$elf" ]; then
		off=$(LC_ALL=C grep -abo $'\xfd7zXZ' "$img" 2>/dev/null | head -1 | cut -d: -f1 || true)
		# xz stops at the end of its stream; tail's broken pipe is no failure.
		if [ -n "$off" ] && { tail -c +$((off + 1)) "$img" || true; } | xz -dc --single-stream > "$elf.tmp" 2>/dev/null &&
			[ "$(head -c 4 "$elf.tmp" | od -An -c | tr -d ' ')" = '177ELF' ]; then
			mv "$elf.tmp" "$elf"
		else
			rm -f "$elf.tmp"
			echo "$img"
			return
		fi
	fi
	echo "$elf"
}

# The emulator's PC, whichever kernel it boots.
x86_machine() {
	command -v qemu-system-x86_64 >/dev/null || die "qemu-system-x86_64 missing: install qemu-system-x86"
	KMAKE=()
	GUEST_CC=${CC:-gcc}
	GUEST_CXX=${CXX:-g++}
	# The kernel also runs 32-bit programs (its compat entry): rtcctl as one.
	# A cross compiler, as Debian's multilib g++ cannot be installed beside
	# the mips cross compilers.
	GUEST_CC32=${CC32:-i686-linux-gnu-gcc}
	GUEST_CXX32=${CXX32:-i686-linux-gnu-g++}
	command -v "${GUEST_CXX32%% *}" >/dev/null || die "${GUEST_CXX32%% *} missing: install g++-i686-linux-gnu"
	QEMU=qemu-system-x86_64
	# The emulator's exit status carries the test's verdict (isa-debug-exit).
	EXIT_STATUS_IS_VERDICT=1
	SHELL_MODE=shell
	# shellcheck disable=SC2054 # "pc,accel=tcg" is one argument
	QEMU_MACHINE=(-machine pc,accel=tcg -smp "$SMP" -m 512
		-device isa-debug-exit,iobase=0xf4,iosize=0x04)
}

profile_setup() {
	x86_machine
	X86_RELEASE=$(x86_release)
	KERNEL_DESC="$X86_RELEASE (x86_64)"
	KDIR=/usr/src/linux-headers-$X86_RELEASE
}

profile_boot_kernel() { x86_image "$X86_RELEASE"; }

# The emulator, a static busybox for the shell, the tools to pack and unpack,
# and the compiler of the 32-bit guest programs.
x86_common_packages() {
	"$ROOT/tools/packages" vm-x86_64
}
