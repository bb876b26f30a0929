#!/usr/bin/env bash
# The window's File > Check files... under Wine on a 1 GiB file with a
# small patch (the info job's files, bench/info.sh), against the native
# `md5sum` of the file (goal: 1.5 times at most), and the peak memory that
# no file backs of the tavrix.exe process meanwhile (goal: below 64 MiB).
# The window runs on an Xvfb display of its own; a small driver
# (check_window_driver.cpp) fills the file box, sends the command and times
# it up to the check's box. bench/run.sh calls it after the info rows; it
# runs alone too. Figures only: nothing here passes or fails a build.
# Environment: TAVRIX_BUILD_ROOT, BENCH_OUT and BENCH_REPEAT as for run.sh;
# WINEPREFIX (default <build root>/wine-prefix-bench).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TAVRIX_BUILD_ROOT:-$root/build}
out=${BENCH_OUT:-$root/bench/out}
repeat=${BENCH_REPEAT:-3}
native=$build/native
windows=$build/windows-en
data=$out/info
work=$out/check_window

for tool in wine Xvfb i686-w64-mingw32-g++-posix; do
    command -v $tool >/dev/null || { echo "bench/check_window.sh: needs $tool" >&2; exit 1; }
done
if [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$native" --target measure -j"$(nproc)" >/dev/null
if [ ! -f "$windows/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$windows" -DCMAKE_BUILD_TYPE=Release -DTAVRIX_EDITION=en \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" >/dev/null
fi
cmake --build "$windows" --target tavrix -j"$(nproc)" >/dev/null
measure=$native/bench/measure

mkdir -p "$data" "$work"
if [ ! -f "$data/one_gib.bin" ]; then
    echo "bench: making a 1 GiB file" >&2
    head -c $((1024 * 1024 * 1024)) /dev/urandom >"$data/one_gib.bin.part"
    mv "$data/one_gib.bin.part" "$data/one_gib.bin"
fi
# The info job's sparse patch: a few records far apart.
printf 'PATCH\x00\x10\x00\x00\x04abcd\x0f\xff\xf0\x00\x00\x01\x00\x7e\x10\x00\x00\x00\x02zzEOF' \
    >"$data/sparse.ips"
# The program runs from here, so the settings it saves at its close land here.
cp "$windows/tavrix.exe" "$work/tavrix.exe"
i686-w64-mingw32-g++-posix -O2 "$root/bench/check_window_driver.cpp" -static -static-libgcc \
    -static-libstdc++ -o "$work/check_window_driver.exe"

windows_path() { local p; p=$(readlink -f "$1"); echo "Z:${p//\//\\}"; }

export WINEPREFIX=${WINEPREFIX:-$build/wine-prefix-bench}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
export XDG_DATA_HOME="$WINEPREFIX/xdg/data" XDG_CONFIG_HOME="$WINEPREFIX/xdg/config"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "bench: making the Wine prefix $WINEPREFIX" >&2
    wineboot -i >/dev/null 2>&1
fi
# A display of our own, numbered by Xvfb itself, ended with the script.
: >"$work/xvfb.display"
Xvfb -displayfd 7 -screen 0 1280x1024x24 -nolisten tcp 7>"$work/xvfb.display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$work/xvfb.display" ] && break; sleep 0.1; done
export DISPLAY=":$(tr -d '[:space:]' <"$work/xvfb.display")"
wineserver -p60 2>/dev/null || true

# best_of COMMAND...: the fastest wall time of $repeat runs of measure.
best_of() {
    local i wall
    best=""
    for ((i = 0; i < repeat; i++)); do
        "$measure" "$@" >/dev/null 2>"$work/stderr.txt"
        wall=$(sed -nE 's/.*wall_s=([0-9.]+).*/\1/p' "$work/stderr.txt" | tail -1)
        if [ -z "$best" ] || awk "BEGIN{exit !($wall < $best)}"; then best=$wall; fi
    done
}

cat "$data/one_gib.bin" >/dev/null
best_of md5sum "$data/one_gib.bin"
md5_time=$best

check_time="" anon=0
for ((i = 0; i < repeat; i++)); do
    wine "$work/check_window_driver.exe" "$(windows_path "$data/one_gib.bin")" \
        >"$work/driver.txt" 2>&1 &
    driver=$!
    "$measure" wine "$work/tavrix.exe" "$(windows_path "$data/sparse.ips")" \
        >/dev/null 2>"$work/stderr.txt" || true
    wait $driver || { cat "$work/driver.txt" >&2; echo "bench: the driver failed" >&2; exit 1; }
    t=$(sed -n 's/^check_s=//p' "$work/driver.txt")
    a=$(sed -nE 's/.*anon_peak_kib=([0-9]+).*/\1/p' "$work/stderr.txt" | tail -1)
    if [ -z "$check_time" ] || awk "BEGIN{exit !($t < $check_time)}"; then check_time=$t; fi
    if [ "$a" -gt "$anon" ]; then anon=$a; fi
done

echo
printf '%-34s %8s %10s %10s\n' "window check (wine)" time_s anon_MiB md5sum_s
printf '%-34s %8s %10.1f %10s\n' "1 GiB, sparse patch" "$check_time" \
    "$(awk -v k="$anon" 'BEGIN{print k / 1024}')" "$md5_time"
echo "the box's first lines:"
sed -n '2,4p' "$work/driver.txt" | sed 's/^/  /'
echo
echo "window check goals (one run):"
awk -v l="window check of 1 GiB with a sparse patch, over native md5sum of the file" \
    -v v="$(awk -v a="$check_time" -v b="$md5_time" 'BEGIN{print a / b}')" -v g=1.5 'BEGIN{
    printf "  %-74s %6.2f %6.2f  %s\n", l, v, g, (v <= g ? "ok" : "MISS") }'
awk -v l="window check: peak anonymous MiB of tavrix.exe (the whole process)" \
    -v v="$(awk -v k="$anon" 'BEGIN{print k / 1024}')" -v g=64 'BEGIN{
    printf "  %-74s %6.2f %6.2f  %s\n", l, v, g, (v < g ? "ok" : "MISS") }'
