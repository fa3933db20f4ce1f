#!/bin/sh
# The core's layers, bottom first: time, registry, api, chardev, module.
# Fails when a layer's source includes a header of a layer above it, when
# time includes anything but <rtc/rtc_time.h> and the freestanding integer
# headers, when a layer includes a backend's own header directory, or when
# a layer's library needs a symbol that only a layer above it defines.
# Usage: check_layers.sh NM SOURCE_DIR time=LIB registry=LIB ... (bottom first)
set -eu
if [ $# -lt 3 ]; then
	echo "usage: $0 NM SOURCE_DIR LAYER=LIBRARY..." >&2
	exit 2
fi
nm_tool=$1
src=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
order=""
for pair in "$@"; do
	layer=${pair%%=*}
	lib=${pair#*=}
	if [ ! -d "$src/$layer" ] || [ ! -f "$lib" ]; then
		echo "no layer $layer (directory $src/$layer, library $lib)" >&2
		exit 2
	fi
	order="$order $layer"
	"$nm_tool" --defined-only "$lib" | awk 'NF == 3 && $2 ~ /[A-Z]/ { print $3 }' | sort -u >"$work/$layer.def"
	# Needed by some member and defined by none of the layer's own.
	"$nm_tool" -u "$lib" | awk '$1 == "U" { print $2 }' | sort -u | comm -23 - "$work/$layer.def" >"$work/$layer.undef"
done

# Includes: every "#include" line of a layer's sources, with the file it names.
includes() {
	grep -H -E '^[[:space:]]*#[[:space:]]*include' "$src/$1"/*.cpp "$src/$1"/*.h 2>/dev/null || true
}

above=""
for layer in $order; do
	# The layers above this one: everything after it in the order.
	above=$(printf '%s\n' $order | awk -v l="$layer" 'seen { print } $0 == l { seen = 1 }')
	for up in $above; do
		hits=$(includes "$layer" | grep -E "[\"/<]\.\./$up/|[\"<]$up/" || true)
		if [ -n "$hits" ]; then
			echo "layer $layer includes from $up, above it:"
			printf '  %s\n' "$hits"
			fail=1
		fi
		needs=$(comm -12 "$work/$layer.undef" "$work/$up.def")
		if [ -n "$needs" ]; then
			echo "layer $layer needs symbols that only $up, above it, defines:"
			printf '  %s\n' $needs
			fail=1
		fi
	done
	hits=$(includes "$layer" | grep -E 'platform/(host|linux)/|_host\.h|rtc_host\.h' || true)
	if [ -n "$hits" ]; then
		echo "layer $layer includes a backend's own header:"
		printf '  %s\n' "$hits"
		fail=1
	fi
done

# time is the pure leaf: its public header and the integer types, nothing else.
hits=$(includes time | grep -v -E '#[[:space:]]*include[[:space:]]*<(rtc/rtc_time\.h|stdint\.h|stddef\.h)>' || true)
if [ -n "$hits" ]; then
	echo "layer time includes more than <rtc/rtc_time.h>:"
	printf '  %s\n' "$hits"
	fail=1
fi
# ... and needs no symbol of the framework or the platform.
needs=$(grep -E '^(rtc_|drv_|g_rtc_|elog_|diag_|bcdb_)' "$work/time.undef" || true)
if [ -n "$needs" ]; then
	echo "layer time needs framework or platform symbols:"
	printf '  %s\n' $needs
	fail=1
fi

[ "$fail" -eq 0 ] || exit 1
echo "core layers ok:$order, each needing only the layers beneath it"
