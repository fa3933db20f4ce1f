#!/bin/sh
# The folder-role rule of check_layers.sh on small trees, one planted line
# each: a reach the wrong way must fail and name its file, a reach the right
# way or a mere mention in a comment must pass.
# Usage: check_roles_test.sh CHECK_LAYERS_SH
set -eu
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# verdict|file|line
cases='fail|kmod/Kbuild|ccflags-y += -I$(RTC_ROOT)/tests/conformance
fail|kmod/Makefile|	ln -sfn $(RTC_ROOT)/tools/rtcsim/board.c $(BUILD)/board.c
fail|registry/rtc_x.cpp|#include "../tools/rtcsim/sim.h"
fail|lib/board_parse/board_parse.c|#include "../../tests/rtc_fixture.h"
fail|platform/linux/rtc_linux.c|# include <machines/guest/guest.h>
fail|tools/rtcctl/rtcctl.cmake|include(${PROJECT_SOURCE_DIR}/machines/guest/x.cmake)
fail|tools/demo|cd "$ROOT/machines" && ./vm run
fail|tools/rtcsim/sim.cpp|#include "../../bench/bench_env.h"
pass|kmod/Kbuild|# tests/kmod/Kbuild adds to this tree through $(RTC_ROOT)/tests/kmod/Kbuild
pass|registry/rtc_x.cpp|// built into ../tests/kmod by the tests
pass|tools/rtcsim/sim.cpp| * the machines (../../machines/vm) play the same story
pass|machines/guest/e2e.h|#include "../../tools/rtcsim/demo_story.h"
pass|tests/kmod/Kbuild|include $(RTC_ROOT)/kmod/Kbuild
pass|kmod/Kbuild|ccflags-y += -I$(RTC_ROOT)/lib/board_parse'

n=0
printf '%s\n' "$cases" | while IFS='|' read -r verdict file line; do
	n=$((n + 1))
	tree=$work/$n
	mkdir -p "$tree/$(dirname "$file")"
	printf '%s\n' "$line" >"$tree/$file"
	if out=$(sh "$check" --roles "$tree" 2>&1); then got=pass; else got=fail; fi
	if [ "$got" != "$verdict" ]; then
		echo "FAIL: $file: '$line': expected $verdict, got $got"
		printf '  %s\n' "$out"
		exit 1
	fi
	if [ "$got" = fail ] && ! printf '%s\n' "$out" | grep -q -F "$file:1:"; then
		echo "FAIL: $file: '$line': the report does not name the file and line"
		printf '  %s\n' "$out"
		exit 1
	fi
done || fail=1
[ "$fail" -eq 0 ] || exit 1
echo "role rule: every planted reach judged as expected"
