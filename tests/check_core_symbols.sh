#!/bin/sh
# Fails when the framework's libraries need anything a kernel module cannot
# have: an undefined symbol outside the platform interface, the sibling
# modules and a short list of freestanding C functions, or a global
# constructor section.
set -eu
nm_tool=$1
objdump_tool=$2
shift 2
# The rest: the core's libraries (one per layer, or the kernel-model archive).

allowed='^(rtc_pf_[a-z_]+|g_rtc_lock|g_rtc_registry_mutex|__this_module|elog_register|elog_kernel|elog_deregister|diag_create_kobject|diag_delete_kobject|diag_module_register|diag_module_unregister|bcdb_get_rtc_cfg|memcpy|memmove|memset|memcmp|strlen|strnlen|strcmp|strncmp)$'

defined=$(mktemp)
trap 'rm -f "$defined"' EXIT
"$nm_tool" --defined-only "$@" | awk 'NF == 3 { print $3 }' | sort -u >"$defined"
# Undefined in some member of the archive and defined in none.
undefined=$("$nm_tool" -u "$@" | awk 'NF == 2 && $1 == "U" { print $2 }' | sort -u | comm -23 - "$defined")

bad=$(printf '%s\n' "$undefined" | grep -Ev "$allowed" | grep -v '^$' || true)
if [ -n "$bad" ]; then
	echo "core library needs symbols a kernel module cannot have:"
	printf '  %s\n' $bad
	exit 1
fi

ctors=$("$objdump_tool" -h "$@" | grep -E '\.(init_array|ctors|fini_array|dtors)' || true)
if [ -n "$ctors" ]; then
	echo "core library has global constructor or destructor sections:"
	printf '%s\n' "$ctors"
	exit 1
fi

count=$(printf '%s\n' "$undefined" | grep -c . || true)
echo "core symbols ok: $count undefined, all platform, sibling or freestanding C"
