#!/bin/sh
# SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
# The build rules that read what kbuild and the kernel's headers emit, run
# against every spelling those have had: kmod/Kbuild's C++ rule with each
# form of kbuild's cmd_objtool (tests/kbuild/Makefile stands in for kbuild),
# and gen-pf-types with each form of DEFINE()'s markers (tests/kbuild/*.s).
# Usage: check_kbuild_rules.sh MAKE SOURCE_DIR
set -eu
make=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Stand-in objtools: one records its arguments, one fails as a real one does
# on an object it refuses.
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/objtool.log"\n' "$work" >"$work/objtool"
printf '#!/bin/sh\necho "objtool: refused $*" >&2\nexit 1\n' >"$work/objtool-refuses"
chmod +x "$work/objtool" "$work/objtool-refuses"

fail=0
# cmd_objtool's form, the stand-in, and the outcome: objtool ran once on the
# object, never ran, or failed the rule.
for row in "tail objtool ran" "command objtool ran" "none objtool never" \
	"tail objtool-refuses fails" "command objtool-refuses fails"; do
	set -- $row
	form=$1
	tool=$2
	outcome=$3
	out=$work/$form-$tool
	mkdir -p "$out"
	rm -f "$work/objtool.log"
	case_name="cmd_objtool as $form, $tool"
	if "$make" -s -f "$src/tests/kbuild/Makefile" RTC_ROOT="$src" OUT="$out" FORM="$form" \
		OBJTOOL="$work/$tool" "$out/probe.o" >"$work/log" 2>&1; then
		built=1
	else
		built=0
	fi
	if [ "$outcome" = fails ]; then
		if [ "$built" = 1 ]; then
			echo "$case_name: objtool's failure did not fail the rule"
			fail=1
		fi
		continue
	fi
	if [ "$built" = 0 ]; then
		echo "$case_name: the rule failed:"
		sed 's/^/  /' "$work/log"
		fail=1
		continue
	fi
	if ! nm "$out/probe.o" | grep -q ' T rtc_kbuild_probe$'; then
		echo "$case_name: no object with the probe's function"
		fail=1
	fi
	want=
	[ "$outcome" = ran ] && want="check $out/probe.o"
	got=$(cat "$work/objtool.log" 2>/dev/null || true)
	if [ "$got" != "$want" ]; then
		echo "$case_name: objtool ran as '$got', want '$want'"
		fail=1
	fi
done

# An input, then the values it carries: mutex size and alignment, spinlock
# size and alignment, the file's private-data offset, nested mutex_lock.
for row in "pf-types-ascii.s 32 8 4 4 200 0" "pf-types-bare.s 24 4 4 4 132 1"; do
	set -- $row
	input=$src/tests/kbuild/$1
	if ! sh "$src/platform/linux/gen-pf-types" "$input" >"$work/types.h" 2>"$work/err" ||
		! sh "$src/platform/linux/gen-pf-types" "$input" inline >"$work/inline.h" 2>>"$work/err"; then
		echo "$1: the generator failed: $(cat "$work/err")"
		fail=1
		continue
	fi
	for want in "RTC_PF_MUTEX_SIZE $2" "RTC_PF_MUTEX_ALIGN $3" "RTC_PF_SPINLOCK_SIZE $4" "RTC_PF_SPINLOCK_ALIGN $5"; do
		grep -qx "#define $want" "$work/types.h" || {
			echo "$1: rtc_pf_types.h lacks '#define $want'"
			fail=1
		}
	done
	grep -qx "#define RTC_PF_FILE_PRIVATE_OFFSET $6" "$work/inline.h" || {
		echo "$1: rtc_pf_inline.h lacks the offset $6"
		fail=1
	}
	lock=mutex_lock
	[ "$7" = 1 ] && lock=mutex_lock_nested
	grep -q "__asm__(\"$lock\")" "$work/inline.h" || {
		echo "$1: rtc_pf_inline.h does not call $lock"
		fail=1
	}
done
[ "$fail" = 0 ] && echo "kbuild rules ok: both cmd_objtool forms, both DEFINE() forms"
exit "$fail"
