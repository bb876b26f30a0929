#!/usr/bin/env bash
# Start-up of a batch run under Wine: tavrix.exe on an empty job (the empty
# patch applied to a one-byte file) against a windowed program that imports
# the kernel alone and does nothing, and, for scale, one that imports the
# user-interface libraries too. Prints the fastest and the median run of
# each and the ratios of the fastest (as bench/run.sh counts the fastest:
# the one least disturbed by other work on the machine); the goal is
# tavrix.exe within 1.3x of the kernel-only program.
#
# Usage: bench/startup.sh [TAVRIX_EXE]   (default: <build root>/windows-en/tavrix.exe,
#                                         built when missing)
# Environment:
#   TAVRIX_BUILD_ROOT   build trees (default build/)
#   BENCH_STARTUP_DIR   where the programs and the job's files go for the run
#                       (default: a fresh folder in /dev/shm, else in bench/out/;
#                       removed at the end)
#   BENCH_STARTUP_RUNS  runs of each program, taken in turns (default 21)
#   WINEPREFIX          Wine prefix (default <build root>/wine-prefix-bench)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TAVRIX_BUILD_ROOT:-$root/build}
runs=${BENCH_STARTUP_RUNS:-21}
windows=$build/windows-en

if ! command -v wine >/dev/null || ! command -v i686-w64-mingw32-gcc >/dev/null; then
    echo "bench/startup.sh: needs wine and i686-w64-mingw32-gcc" >&2
    exit 1
fi
if [ $# -gt 0 ]; then
    tavrix=$(readlink -f "$1")
else
    if [ ! -f "$windows/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$windows" -DCMAKE_BUILD_TYPE=Release -DTAVRIX_EDITION=en \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" >/dev/null
    fi
    cmake --build "$windows" --target tavrix -j"$(nproc)" >/dev/null
    tavrix=$windows/tavrix.exe
fi

# A folder name with a space: Wine quotes such an argument when it builds
# the Windows command line, and the program takes two paths only quoted.
# In memory where it can be: the empty job still creates and writes a file,
# and a disk busy with other work would stall that, not the start-up.
if [ -n "${BENCH_STARTUP_DIR:-}" ]; then
    mkdir -p "$BENCH_STARTUP_DIR"
    work=$(mktemp -d "$BENCH_STARTUP_DIR/start up.XXXXXX")
elif [ -d /dev/shm ] && [ -w /dev/shm ]; then
    work=$(mktemp -d "/dev/shm/tavrix start up.XXXXXX")
else
    mkdir -p "$root/bench/out"
    work=$(mktemp -d "$root/bench/out/start up.XXXXXX")
fi
trap 'rm -rf "$work"' EXIT
# Both programs of the goal start from the same folder.
cp "$tavrix" "$work/tavrix.exe"
tavrix=$work/tavrix.exe
reference=$root/bench/startup_reference.c
i686-w64-mingw32-gcc -O2 -mwindows -nostdlib -e _start "$reference" -lkernel32 \
    -o "$work/kernel_only.exe"
i686-w64-mingw32-gcc -O2 -mwindows -nostdlib -e _start -DWITH_USER_INTERFACE "$reference" \
    -lcomctl32 -lcomdlg32 -lshell32 -lgdi32 -luser32 -lkernel32 -o "$work/user_interface.exe"
printf 'PATCHEOF' >"$work/empty.ips"

export WINEPREFIX=${WINEPREFIX:-$build/wine-prefix-bench}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
# What Wine writes for menus and icons stays in the prefix, not in the home.
export XDG_DATA_HOME="$WINEPREFIX/xdg/data" XDG_CONFIG_HOME="$WINEPREFIX/xdg/config"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "bench: making the Wine prefix $WINEPREFIX" >&2
    wineboot -i >/dev/null 2>&1
fi
# A wineserver that outlives each run (and ends on its own 60 seconds after
# the last one), so that process start-up is what a user meets.
wineserver -p60 2>/dev/null || true

windows_path() { local p; p=$(readlink -f "$1"); echo "Z:${p//\//\\}"; }
patch_path=$(windows_path "$work/empty.ips")
target_path=$(windows_path "$work/empty_target.bin")

run_tavrix() {
    printf x >"$work/empty_target.bin"
    wine "$tavrix" /a "$patch_path" "$target_path"
}
run_kernel_only() { wine "$work/kernel_only.exe"; }
run_user_interface() { wine "$work/user_interface.exe"; }

# seconds COMMAND: the wall time of one run, which must end with 0.
seconds() {
    local start end
    start=$(date +%s%N)
    "$@" || { echo "bench/startup.sh: $1 failed" >&2; exit 1; }
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

fastest() { sort -n "$1" | head -1 | awk '{printf "%.4f", $1 / 1e6}'; }
median() { sort -n "$1" | awk '{v[NR] = $1} END {printf "%.4f", v[int((NR + 1) / 2)] / 1e6}'; }

# One untimed round first (the prefix and the disk cache warm up), then the
# two programs of the goal in turns, so that a busy spell of the machine
# falls on both; the user-interface program runs afterwards, on its own,
# since it leaves work behind it under Wine (its desktop and window-manager
# side) that would fall on the next run. A pause before each run lets Wine
# finish after the one before.
run_tavrix && run_kernel_only && run_user_interface
: >"$work/tavrix.us"; : >"$work/kernel_only.us"; : >"$work/user_interface.us"
for ((i = 0; i < runs; i++)); do
    for program in tavrix kernel_only; do
        sleep 0.2
        seconds "run_$program" >>"$work/$program.us"
    done
done
for ((i = 0; i < runs; i++)); do
    sleep 0.2
    seconds run_user_interface >>"$work/user_interface.us"
done
echo "start-up under Wine ($runs runs each; seconds, fastest and median)"
for program in kernel_only user_interface tavrix; do
    case $program in
    kernel_only) label="kernel-only program that does nothing" ;;
    user_interface) label="program importing the user-interface libraries" ;;
    tavrix) label="tavrix.exe, batch run on an empty job" ;;
    esac
    printf '  %-47s %8s %8s\n' "$label" "$(fastest "$work/$program.us")" "$(median "$work/$program.us")"
done
awk -v t="$(fastest "$work/tavrix.us")" -v k="$(fastest "$work/kernel_only.us")" \
    -v u="$(fastest "$work/user_interface.us")" 'BEGIN {
    q = t / k
    printf "  tavrix.exe / kernel-only        %5.2fx  (goal 1.30x: %s)\n", q, (q <= 1.3 ? "ok" : "MISS")
    printf "  user-interface / kernel-only    %5.2fx\n", u / k }'
