#!/bin/sh
# The core's layers, bottom first: time, registry, api, chardev, module.
# Fails when a layer's source includes a header of a layer above it, when
# time includes anything but <rtc/rtc_time.h> and the freestanding integer
# headers, when a layer includes a backend's own header directory, or when
# a layer's library needs a symbol that only a layer above it defines.
# Usage: check_layers.sh NM SOURCE_DIR time=LIB registry=LIB ... (bottom first)
#        check_layers.sh --roles SOURCE_DIR   the folders' roles (below)
#        check_layers.sh --dot FILE   the layer rules as a Graphviz graph
#        check_layers.sh --dot-roles FILE   the role rules as one
set -eu

# The rules, once: the picture in docs/architecture.md is drawn from these
# same lines, so it shows what this check enforces and nothing else.
core_layers="time registry api chardev module"
backends="host linux"
time_may_include="rtc/rtc_time.h stdint.h stddef.h"

# The tree's folders by role, and who may reach whom. What ships (the core,
# the platform and its backends, the public headers, the drivers and chip
# models, the board parser, the board's kernel modules) never reaches into
# the user tools, the tests, the benchmarks, the fuzz targets or the test
# machines; a user tool never into the last four. A reach is an include
# or a path into the folder from the repository's root or by "../".
shipped_dirs="include time registry api chardev module platform drivers models lib kmod"
tool_dirs="tools"
harness_dirs="tests bench fuzz machines"

# One node and its edges per line, in an order that never changes, so the
# graph's text is the same from run to run and a stale copy shows in a diff.
write_dot() {
	below=""
	echo "digraph layers {"
	echo "	graph [rankdir=BT, fontname=\"Helvetica\", fontsize=11, nodesep=0.4, ranksep=0.45, compound=true];"
	echo "	node [shape=box, style=\"rounded,filled\", fillcolor=\"#eef3fb\", fontname=\"Helvetica\", fontsize=11];"
	echo "	edge [fontname=\"Helvetica\", fontsize=9, color=\"#33558b\"];"
	echo "	label=\"arrow: may include. red: never. Each core layer may include every layer beneath it.\";"
	echo "	subgraph cluster_core {"
	echo "		label=\"core: freestanding C++, one library per layer\"; style=rounded; color=\"#33558b\";"
	for layer in $core_layers; do
		echo "		$layer [label=\"$layer/\"];"
	done
	echo "	}"
	echo "	pf [label=\"platform/pf_*.h\\nplatform interface\", fillcolor=\"#fdf3e1\"];"
	echo "	subgraph cluster_backends {"
	echo "		label=\"backends: implement the platform interface\"; style=rounded; color=\"#a86b00\";"
	for b in $backends; do
		echo "		backend_$b [label=\"platform/$b/\", fillcolor=\"#fdf3e1\"];"
	done
	echo "	}"
	echo "	uapi [label=\"include/uapi/rtc/\\nuser ABI\", fillcolor=\"#e8f5e9\"];"
	echo "	kapi [label=\"include/\\nkernel API, sibling modules\", fillcolor=\"#e8f5e9\"];"
	for layer in $core_layers; do
		# Only the next layer down gets an arrow; the legend says the rest.
		[ -z "$below" ] || echo "	$layer -> ${below##* };"
		below="$below $layer"
	done
	# time, the leaf, reaches only its own public header; every layer above
	# it may use the platform interface and the public headers, shown once
	# from the lowest of them.
	leaf=${core_layers%% *}
	rest=${core_layers#* }
	echo "	$leaf -> uapi [label=\"$(echo "$time_may_include" | sed 's/ /, /g') only\"];"
	for to in pf kapi uapi; do
		echo "	${rest%% *} -> $to [label=\"${rest%% *}/ and above\"];"
	done
	for b in $backends; do
		echo "	backend_$b -> pf [style=dashed, label=\"implements\"];"
		echo "	backend_$b -> kapi;"
	done
	echo "	module -> backend_${backends%% *} [color=\"#c62828\", fontcolor=\"#c62828\", style=dashed, ltail=cluster_core, lhead=cluster_backends, label=\"never\"];"
	echo "}"
}

# reaches DIR TARGET...: every line of DIR's files that reaches into one of
# the TARGET folders, as "file:line: text"; comments do not count.
reaches() {
	from=$1
	shift
	to=$(echo "$*" | tr ' ' '|')
	[ -d "$src/$from" ] || return 0
	# "../" climbs, a root variable of make, CMake or the shell, an include
	# named from the root.
	up='(^|[^[:alnum:]_.-])(\.\./)+'
	rooted='(\$\(RTC_ROOT\)|\$\{?(RTC_ROOT|ROOT|root|PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR)\}?)/'
	named='#[[:space:]]*include[[:space:]]*["<]'
	end='(/|"|[[:space:]]|$)'
	find "$src/$from" -type f -print | LC_ALL=C sort | while read -r f; do
		grep -n -I -E "$up($to)$end|$rooted($to)$end|$named($to)/" "$f" |
			awk '{ t = $0; sub(/^[0-9]+:/, "", t) }
				t ~ /^[ \t]*#[ \t]*include/ || t !~ /^[ \t]*(#|\/\/|\/?\*)/' |
			sed "s|^|${f#"$src"/}:|" || true
	done
}

check_roles() {
	bad=0
	for d in $shipped_dirs; do
		hits=$(reaches "$d" $tool_dirs $harness_dirs)
		if [ -n "$hits" ]; then
			echo "shipped $d/ reaches into the tools, tests or test machines:"
			printf '%s\n' "$hits" | sed 's/^/  /'
			bad=1
		fi
	done
	for d in $tool_dirs; do
		hits=$(reaches "$d" $harness_dirs)
		if [ -n "$hits" ]; then
			echo "user tool folder $d/ reaches into the tests or test machines:"
			printf '%s\n' "$hits" | sed 's/^/  /'
			bad=1
		fi
	done
	[ "$bad" -eq 0 ] || return 1
	echo "folder roles ok: $shipped_dirs ship, $tool_dirs are the user tools, $harness_dirs test and measure; none reaches the wrong way"
}

if [ "${1:-}" = --roles ]; then
	if [ $# -ne 2 ]; then
		echo "usage: $0 --roles SOURCE_DIR" >&2
		exit 2
	fi
	src=$2
	check_roles
	exit $?
fi

# The folders by role, one box a role and a red arrow where a reach is
# refused, from the same lists the role check reads.
write_roles_dot() {
	echo "digraph roles {"
	echo "	graph [rankdir=LR, fontname=\"Helvetica\", fontsize=11, nodesep=0.3, ranksep=0.8];"
	echo "	node [shape=box, style=\"rounded,filled\", fontname=\"Helvetica\", fontsize=11];"
	echo "	edge [fontname=\"Helvetica\", fontsize=9, color=\"#c62828\", fontcolor=\"#c62828\", style=dashed, label=\"never reaches\"];"
	echo "	label=\"Red: never includes from, links from or names a path into. Every other way is free.\";"
	echo "	shipped [fillcolor=\"#eef3fb\", label=\"ships\\n$(echo $shipped_dirs | sed 's/\([^ ]*\)/\1\//g; s/ /  /g')\"];"
	echo "	tools [fillcolor=\"#e8f5e9\", label=\"user tools\\n$(echo $tool_dirs | sed 's/\([^ ]*\)/\1\//g; s/ /  /g')\"];"
	echo "	harness [fillcolor=\"#fdf3e1\", label=\"tests, measures, test machines\\n$(echo $harness_dirs | sed 's/\([^ ]*\)/\1\//g; s/ /  /g')\"];"
	echo "	shipped -> tools;"
	echo "	shipped -> harness;"
	echo "	tools -> harness;"
	echo "}"
}

if [ "${1:-}" = --dot-roles ]; then
	if [ $# -ne 2 ]; then
		echo "usage: $0 --dot-roles FILE" >&2
		exit 2
	fi
	write_roles_dot >"$2"
	exit 0
fi

if [ "${1:-}" = --dot ]; then
	if [ $# -ne 2 ]; then
		echo "usage: $0 --dot FILE" >&2
		exit 2
	fi
	write_dot >"$2"
	exit 0
fi

if [ $# -lt 3 ]; then
	echo "usage: $0 NM SOURCE_DIR LAYER=LIBRARY..." >&2
	exit 2
fi
nm_tool=$1
src=$2
shift 2

# The caller's layers must be the ones above, in the same order, or the
# picture would show rules other than those checked.
given=""
for pair in "$@"; do
	given="$given ${pair%%=*}"
done
if [ "${given# }" != "$core_layers" ]; then
	echo "layers given (${given# }) are not this check's ($core_layers)" >&2
	exit 2
fi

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
			printf '%s\n' "$hits" | sed 's/^/  /'
			fail=1
		fi
		needs=$(comm -12 "$work/$layer.undef" "$work/$up.def")
		if [ -n "$needs" ]; then
			echo "layer $layer needs symbols that only $up, above it, defines:"
			printf '  %s\n' $needs
			fail=1
		fi
	done
	hits=$(includes "$layer" | grep -E "platform/($(echo $backends | tr ' ' '|'))/|_host\\.h|rtc_host\\.h" || true)
	if [ -n "$hits" ]; then
		echo "layer $layer includes a backend's own header:"
		printf '  %s\n' "$hits"
		fail=1
	fi
done

# time is the pure leaf: its public header and the integer types, nothing else.
time_re=$(echo $time_may_include | sed 's/\./\\./g; s/ /|/g')
hits=$(includes time | grep -v -E "#[[:space:]]*include[[:space:]]*<($time_re)>" || true)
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
