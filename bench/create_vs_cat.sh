#!/usr/bin/env bash
# Creating a patch against merely reading both inputs: `cat` of the two
# files, the native `tavrix /c` and `tavrix.exe /c` under Wine, taken in
# turns (each round runs all three, in an order that moves round by round),
# so that whatever else the machine does falls on all of them alike. Prints
# each one's median and fastest wall time and the ratios of the medians to
# cat's; the goal is 1.2 for both programs. The files stay in the page cache
# between runs (a first untimed cat puts them there).
#
# Usage: bench/create_vs_cat.sh [WORKLOAD]   (default first_mib_3g_data,
#                                             generated when missing)
# Environment:
#   TAVRIX_BUILD_ROOT  build trees (default build/): native/ and windows-en/
#   BENCH_OUT          generated data (default bench/out/), as bench/run.sh
#   BENCH_RUNS         rounds (default 7)
#   TAVRIX_NATIVE, TAVRIX_EXE   other programs to time instead (an earlier
#                      build, say); they are not built
#   BENCH_NO_WINE=1    native rows only
#   WINEPREFIX         Wine prefix (default <build root>/wine-prefix-bench)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TAVRIX_BUILD_ROOT:-$root/build}
out=${BENCH_OUT:-$root/bench/out}
runs=${BENCH_RUNS:-7}
workload=${1:-first_mib_3g_data}
native=$build/native
windows=$build/windows-en
work="$out/work files"

if [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$native" --target make_workload measure tavrix -j"$(nproc)" >/dev/null
measure=$native/bench/measure
tavrix_native=${TAVRIX_NATIVE:-$native/tavrix}

use_wine=1
if [ "${BENCH_NO_WINE:-0}" = 1 ] || ! command -v wine >/dev/null; then
    use_wine=0
fi
if [ $use_wine = 1 ]; then
    if [ -z "${TAVRIX_EXE:-}" ]; then
        if [ ! -f "$windows/CMakeCache.txt" ]; then
            cmake -S "$root" -B "$windows" -DCMAKE_BUILD_TYPE=Release -DTAVRIX_EDITION=en \
                -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" >/dev/null
        fi
        cmake --build "$windows" --target tavrix -j"$(nproc)" >/dev/null
    fi
    tavrix_windows=${TAVRIX_EXE:-$windows/tavrix.exe}
    export WINEPREFIX=${WINEPREFIX:-$build/wine-prefix-bench}
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
    export XDG_DATA_HOME="$WINEPREFIX/xdg/data" XDG_CONFIG_HOME="$WINEPREFIX/xdg/config"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i >/dev/null 2>&1
    fi
    wineserver -p60 2>/dev/null || true
fi

mkdir -p "$work"
cd "$work"
u=$workload.unmodified.bin
m=$workload.modified.bin
if [ ! -f "$u" ] || [ ! -f "$m" ]; then
    echo "bench: generating $workload" >&2
    "$native/bench/make_workload" "$workload" .
fi
patch=${m%.bin}.ips

windows_path() { local p; p=$(readlink -f "$1"); echo "Z:${p//\//\\}"; }

# wall COMMAND...: the command's wall time in seconds; a failed run stops
# the benchmark, since its time says nothing.
wall() {
    local line
    "$measure" "$@" >/dev/null 2>"$out/create_vs_cat.stderr" ||
        { cat "$out/create_vs_cat.stderr" >&2; echo "bench: failed: $*" >&2; exit 1; }
    line=$(grep '^wall_s=' "$out/create_vs_cat.stderr" | tail -1)
    sed -E 's/.*wall_s=([0-9.]+).*/\1/' <<<"$line"
}

run_one() {
    case $1 in
    cat) wall sh -c "cat '$u' '$m' >/dev/null" ;;
    native) rm -f "$patch"; wall "$tavrix_native" /c "$u" "$m" ;;
    wine) rm -f "$patch"; wall wine "$tavrix_windows" /c "$(windows_path "$u")" "$(windows_path "$m")" ;;
    esac
}

kinds=(cat native)
[ $use_wine = 0 ] || kinds+=(wine)
declare -A times
cat "$u" "$m" >/dev/null
# One untimed run of each, so that Wine's prefix and the programs are warm.
for k in "${kinds[@]}"; do run_one "$k" >/dev/null; done
for ((r = 0; r < runs; r++)); do
    for ((i = 0; i < ${#kinds[@]}; i++)); do
        k=${kinds[$(((i + r) % ${#kinds[@]}))]}
        times[$k]+="$(run_one "$k") "
    done
done
rm -f "$patch"

median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{v[NR]=$1} END{print (NR % 2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
fastest() { tr ' ' '\n' <<<"$1" | grep . | sort -g | head -1; }

cat_median=$(median "${times[cat]}")
echo "$workload: $runs rounds in turns; wall seconds"
printf '  %-24s %8s %8s %7s\n' run median fastest ratio
for k in "${kinds[@]}"; do
    med=$(median "${times[$k]}")
    case $k in
    cat) label="cat of both files" ;;
    native) label="native tavrix /c" ;;
    wine) label="tavrix.exe /c (Wine)" ;;
    esac
    awk -v l="$label" -v m="$med" -v f="$(fastest "${times[$k]}")" -v c="$cat_median" -v k="$k" 'BEGIN{
        if (k == "cat") printf "  %-24s %8.3f %8.3f %7s\n", l, m, f, "-"
        else printf "  %-24s %8.3f %8.3f %7.2f  %s\n", l, m, f, m / c, (m / c <= 1.2 ? "ok" : "MISS") }'
done
echo "  (ratio: median over cat's median; goal 1.2)"
