#!/bin/bash
# SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
#
# machines/ktap, the reader of the test machine's report, over consoles
# that must pass and consoles that must fail: each case a console (with
# the kernel's lines among the report's, as the machine prints them) and
# the exit status and message the reader must give.
set -u
reader=${1:?usage: ktap_reader_test.sh TOOLS_VM_KTAP}
bad=0

# case NAME STATUS MESSAGE CONSOLE: MESSAGE is a fixed text the output must
# hold ("" for none).
case_() {
	local name=$1 want=$2 text=$3 console=$4 out rc
	out=$(printf '%b' "$console" | "$reader" 2>&1)
	rc=$?
	if [ "$rc" != "$want" ] || { [ -n "$text" ] && [[ $out != *"$text"* ]]; }; then
		echo "not ok: $name: exit status $rc (want $want), output:"
		echo "$out" | sed 's/^/    /'
		bad=1
	else
		echo "ok: $name"
	fi
}

good='KTAP version 1\n1..2\n# Subtest: a\n    KTAP version 1\n[    1.0] rtc: loaded\n    ok 1 one\n    ok 2 two # SKIP no busybox\n    1..2\nok 1 a\nok 2 b # SKIP rtc is not loaded\n# 2 passed, 0 failed, 1 skipped\n'
case_ "passes a whole report with a subtest and skips" 0 "1 ok, 0 not ok, 1 skipped of 2 planned" "$good"
case_ "passes a report whose plan comes last" 0 "" 'KTAP version 1\nok 1 a\nok 2 b\n1..2\n'
case_ "passes nested reports of a program run by a check" 0 "" \
	'KTAP version 1\n1..1\n    KTAP version 1\n        KTAP version 1\n        ok 1 deep\n        1..1\n    ok 1 child ran\n    1..1\nok 1 g\n'
case_ "fails a not ok at the top" 1 "failed: not ok 2 b" 'KTAP version 1\n1..2\nok 1 a\nnot ok 2 b\n'
case_ "fails a not ok in a subtest" 1 "failed:     not ok 1 one" \
	'KTAP version 1\n1..1\n    KTAP version 1\n    not ok 1 one\n    1..1\nok 1 a\n'
case_ "fails a console without a report" 1 "no KTAP report" '[    1.0] Kernel panic - not syncing\n'
case_ "fails a report without a plan (the run ended early)" 1 "has no plan" 'KTAP version 1\nok 1 a\nok 2 b\n'
case_ "fails a short run against its plan" 1 "planned 3 results and has 2" 'KTAP version 1\n1..3\nok 1 a\nok 2 b\n'
case_ "fails a subtest that stopped part way" 1 "has no plan: it stopped after 1 results" \
	'KTAP version 1\n1..1\n    KTAP version 1\n    ok 1 one\nok 1 a\n'
case_ "fails a number out of turn" 1 "where 2 was next" 'KTAP version 1\n1..2\nok 1 a\nok 3 b\n'
case_ "fails a result after the plan that ended the report" 1 "after the plan" 'KTAP version 1\nok 1 a\n1..1\nok 2 b\n'
case_ "fails a plan at the end that disagrees" 1 "says 3 after 2" 'KTAP version 1\nok 1 a\nok 2 b\n1..3\n'
case_ "fails two reports" 1 "a second report" 'KTAP version 1\n1..1\nok 1 a\nKTAP version 1\n1..1\nok 1 a\n'

# groups_case NAME STATUS NAMES CONSOLE: with -v groups=failed, the exit
# status and the failed top-level names, space-separated ("" for none).
groups_case() {
	local name=$1 want=$2 names=$3 console=$4 out rc
	out=$(printf '%b' "$console" | "$reader" -v groups=failed 2>&1)
	rc=$?
	if [ "$rc" != "$want" ] || [ "$(paste -sd' ' <<<"$out")" != "$names" ]; then
		echo "not ok: $name: exit status $rc (want $want), names (want \"$names\"):"
		echo "$out" | sed 's/^/    /'
		bad=1
	else
		echo "ok: $name"
	fi
}

groups_case "names the failed groups, not the passed or skipped ones" 0 "b d" \
	'KTAP version 1\n1..4\nok 1 a\nnot ok 2 b\nok 3 c # SKIP why\nnot ok 4 - d # extra words\n'
groups_case "names a group whose subtest failed" 0 "a" \
	'KTAP version 1\n1..2\n# Subtest: a\n    KTAP version 1\n    not ok 1 one\n    1..1\nnot ok 1 a\nok 2 b\n'
groups_case "names a group whose subtest broke off though its own line says ok" 0 "b" \
	'KTAP version 1\n1..2\nok 1 a\n    KTAP version 1\n    ok 1 one\nok 2 b\n'
groups_case "names none of a whole report that passed" 0 "" "$good"
groups_case "says the names are not all when the run stopped part way" 1 "b" \
	'KTAP version 1\n1..3\nok 1 a\nnot ok 2 b\n'
groups_case "says the names are not all for a number out of turn" 1 "" 'KTAP version 1\n1..2\nok 1 a\nok 3 b\n'
groups_case "says the names are not all for two reports" 1 "" \
	'KTAP version 1\n1..1\nok 1 a\nKTAP version 1\n1..1\nok 1 a\n'
groups_case "says the names are not all without a report" 1 "" '[    1.0] Kernel panic - not syncing\n'
exit $bad
