#!/bin/bash
# SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
#
# machines/vm's verdict on the end-to-end test when the machine missed a
# timer event: its own functions (test_judged, boot_judge, machines/ktap,
# the checkers' reader), with the emulator doubled. The double's console
# for each boot is scripted per case, and it runs only the groups the
# kernel's command line names (rtcvm_order), as the guest does; each case
# says what the verdict must be, which groups each boot was asked for and
# what the screen must say.
set -u
vm=${1:?usage: vm_rerun_test.sh MACHINES_VM}
bad=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The groups of the doubled test, in their default order.
GROUPS_ALL="a b c d"

# console N SCRIPT GROUP...: the console of boot N running GROUPs. SCRIPT's
# words: "missed" (a processor missed a timer event), "G=not" (group G
# fails), "report" (the kernel's checkers report), "oom" (the
# out-of-memory killer's report and stack dump), "panic", "cut" (the
# machine stops after the first group).
console() {
	local n=$1 script=" $2 " g i=0
	shift 2
	echo "[    0.000000] Linux version 4.4.178"
	echo "rtcvm: boot $n"
	[[ $script != *" missed "* ]] || echo "rtcvm: processor 1 missed a timer event: a 100 ms sleep took 25.8 s"
	echo "KTAP version 1"
	[[ $script == *" cut "* ]] || echo "1..$#"
	for g in "$@"; do
		i=$((i + 1))
		printf '# Subtest: %s\n    KTAP version 1\n' "$g"
		if [[ $script == *" $g=not "* ]]; then
			printf '    not ok 1 check\n    1..1\nnot ok %d %s\n' "$i" "$g"
		else
			printf '    ok 1 check\n    1..1\nok %d %s\n' "$i" "$g"
		fi
		[[ $script != *" cut "* ]] || return 0
	done
	[[ $script != *" report "* ]] || echo "[   12.500000] WARNING: CPU: 1 PID: 1 at kernel/locking/lockdep.c:2 check"
	[[ $script != *" oom "* ]] || printf '%s\n' "[   12.600000] rtc_stress invoked oom-killer: gfp_mask=0x24000c0, order=0" \
		"[   12.600000] Call Trace:" "[   12.600000] [<8010c2a4>] show_stack+0x84/0xa4"
	[[ $script != *" panic "* ]] || echo "[   13.000000] Kernel panic - not syncing: Attempted to kill init!"
	echo "# 1 passed, 0 failed, 0 skipped"
}

# case_ NAME STATUS BOOTS MESSAGE RUN...: RUN is boot N's SCRIPT; BOOTS the
# rtcvm_order each boot got, space-separated ("-": none, every group);
# MESSAGE a fixed text the screen must hold ("" for none). Every case also
# checks that each rerun is said once and each failed run's log is kept.
case_() {
	local name=$1 want=$2 boots=$3 text=$4 dir=$work/$1 rc got n out=
	shift 4
	mkdir -p "$dir"
	printf '%s\n' "$@" >"$dir/runs"
	(
		# shellcheck source=machines/vm
		source "$vm"
		banner() { echo test-banner; }
		boot_console() {
			local order n
			order=$(sed -n 's/.*rtcvm_order=\([^ ]*\).*/\1/p' <<<"$3")
			echo "${order:--}" >>"$dir/boots"
			n=$(wc -l <"$dir/boots")
			# shellcheck disable=SC2046 # the groups are words
			console "$n" "$(sed -n "${n}p" "$dir/runs")" $(tr , ' ' <<<"${order:-$GROUPS_ALL}") >"$4"
		}
		OUT=$dir TIMEOUT=60 P[verdict]=summary P[console]=ttyS0 KERNEL_ARGS=
		test_judged kernel
	) >/dev/null 2>"$dir/stderr"
	rc=$?
	got=$(paste -sd' ' "$dir/boots" 2>/dev/null)
	n=$(wc -w <<<"$got")
	[ "$rc" = "$want" ] || out+=" exit status $rc (want $want);"
	[ "$got" = "$boots" ] || out+=" boots asked for \"$got\" (want \"$boots\");"
	[ -z "$text" ] || grep -qF -- "$text" "$dir/stderr" || out+=" no \"$text\" on the screen;"
	[ "$(grep -c 'rerunning' "$dir/stderr")" = $((n - 1)) ] || out+=" not one rerun line a rerun;"
	for ((i = 1; i < n; ++i)); do
		grep -qx "rtcvm: boot $i" "$dir/test-missed-timer-$i.log" 2>/dev/null || out+=" run $i's log not kept;"
	done
	grep -qx "rtcvm: boot $n" "$dir/test.log" 2>/dev/null || out+=" the last run's log not test.log;"
	if [ -n "$out" ]; then
		echo "not ok: $name:$out screen:"
		sed 's/^/    /' "$dir/stderr"
		bad=1
	else
		echo "ok: $name"
	fi
}

case_ "a passing run is not run again, missed timer or not" 0 "-" "" "missed"
case_ "a failure without the missed-timer line is final" 1 "-" "" "b=not"
case_ "the failed groups alone run again, and pass" 0 "- b,d" \
	"vm: the machine missed a timer event: rerunning the failed groups: b d (run 2 of 3" "missed b=not d=not" ""
case_ "a group that passed on rerun is not run again" 0 "- b,d d" "rerunning the failed groups: d (run 3 of 3" \
	"missed b=not d=not" "missed d=not" ""
case_ "a group failing in every run fails after the last" 1 "- b b" "" "missed b=not" "missed b=not" "missed b=not"
case_ "a rerun that fails without the missed-timer line is final" 1 "- b" "" "missed b=not" "b=not" ""
case_ "a report of the checkers is final, missed timer or not" 1 "-" "" "missed b=not report" ""
case_ "a report of the checkers in a rerun fails the test" 1 "- b" "" "missed b=not" "report"
case_ "an out-of-memory kill beside a missed timer runs the failed groups again" 0 "- b" \
	"rerunning the failed groups: b (run 2 of 3" "missed b=not oom" ""
case_ "an out-of-memory kill without a missed timer is final" 1 "-" "" "b=not oom" ""
case_ "an out-of-memory kill beside a checkers' report is final" 1 "-" "" "missed b=not oom report" ""
case_ "an out-of-memory kill in the rerun fails the test" 1 "- b" "" "missed b=not oom" "oom"
case_ "a panic in a rerun fails the test" 1 "- b" "" "missed b=not" "panic"
case_ "a report that broke off runs every group again" 0 "- -" "rerunning every group" "missed cut" ""
exit $bad
