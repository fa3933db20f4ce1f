#!/bin/sh
# The Linux backend's generated inline accessors, built and run on the host
# against a stand-in for the kernel: for both forms of the kernel's mutex
# call (plain, and the nesting-aware one of lock debugging) the header must
# read the private data at the generated offset and reach the kernel's own
# lock and unlock symbols with the storage (and subclass 0); a missing value
# must fail the generator rather than give a header. The user copies are
# the backend's, out of line: the header must not bind a kernel copy call.
# Usage: check_gen_pf_inline.sh CXX SOURCE_DIR
set -eu
cxx=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/rtc_pf_types.h" <<'HDR'
struct rtc_pf_mutex { unsigned char bytes[32]; };
HDR
cat >"$work/main.cpp" <<'PROG'
#include <cstdio>
#include <cstring>
#include "rtc_pf_inline.h"

static const void *g_locked, *g_unlocked;
static unsigned int g_subclass = 99;
extern "C" {
#if NESTED
void mutex_lock_nested(void *m, unsigned int subclass) { g_locked = m; g_subclass = subclass; }
#else
void mutex_lock(void *m) { g_locked = m; g_subclass = 0; }
#endif
void mutex_unlock(void *m) { g_unlocked = m; }
}

int main()
{
	alignas(8) unsigned char file[OFFSET + 16] = {};
	int target = 0;
	void *p = &target;
	std::memcpy(file + OFFSET, &p, sizeof(p));
	rtc_pf_mutex m;
	rtc_pf_mutex_lock(&m);
	rtc_pf_mutex_unlock(&m);
	int bad = 0;
	if (rtc_pf_file_private(reinterpret_cast<const struct file *>(file)) != &target) {
		std::puts("private data not read at the generated offset");
		bad = 1;
	}
	if (g_locked != &m || g_subclass != 0) {
		std::puts("lock did not reach the kernel's call with the storage and subclass 0");
		bad = 1;
	}
	if (g_unlocked != &m) {
		std::puts("unlock did not reach the kernel's call with the storage");
		bad = 1;
	}
#ifdef RTC_PF_COPY_TO_USER_INLINE
	std::puts("the header binds the user copy to a kernel call");
	bad = 1;
#endif
	return bad;
}
PROG

fail=0
# offset, nested: one row per case.
for row in "200 0" "200 1" "16 0" "24 1"; do
	set -- $row
	offset=$1
	nested=$2
	printf '\t.ascii\t"->RTC_PF_FILE_PRIVATE_OFFSET $%s offsetof(struct file, private_data)"\n\t.ascii\t"->RTC_PF_MUTEX_LOCK_NESTED $%s 0"\n' \
		"$offset" "$nested" >"$work/gen.s"
	if ! sh "$src/platform/linux/gen-pf-types" "$work/gen.s" inline >"$work/rtc_pf_inline.h"; then
		echo "offset $offset nested $nested: the generator failed"
		fail=1
		continue
	fi
	if ! "$cxx" -std=c++20 -O2 -Wall -Wextra -Werror -I"$work" -DOFFSET="$offset" -DNESTED="$nested" \
		-o "$work/main" "$work/main.cpp"; then
		echo "offset $offset nested $nested: the generated header does not build"
		fail=1
		continue
	fi
	if ! "$work/main"; then
		echo "offset $offset nested $nested: wrong accessors"
		fail=1
	fi
done

# Each value missing in turn: no header, an error naming it.
for missing in RTC_PF_FILE_PRIVATE_OFFSET RTC_PF_MUTEX_LOCK_NESTED; do
	printf '\t.ascii\t"->RTC_PF_FILE_PRIVATE_OFFSET $200 x"\n\t.ascii\t"->RTC_PF_MUTEX_LOCK_NESTED $0 0"\n' |
		grep -v "$missing" >"$work/gen.s"
	if sh "$src/platform/linux/gen-pf-types" "$work/gen.s" inline >"$work/out.h" 2>"$work/err"; then
		echo "without $missing the generator gave a header"
		fail=1
	elif ! grep -q "$missing not found" "$work/err"; then
		echo "without $missing the error does not name it: $(cat "$work/err")"
		fail=1
	fi
done
if sh "$src/platform/linux/gen-pf-types" "$work/gen.s" bogus >/dev/null 2>&1; then
	echo "an unknown header name was accepted"
	fail=1
fi
[ "$fail" = 0 ] && echo "generated inline accessors ok: 4 layouts, 2 missing values, 1 bad name"
exit "$fail"
