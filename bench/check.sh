#!/usr/bin/env bash
# The Windows checking core's goals, under Wine: the check that the
# window's Check command runs (the patch pass, then the file pass with the
# patched result, progress told) on a 1 GiB file with a sparse patch,
# within 1.5 times the native `md5sum FILE`, with its peak memory that no
# file backs below 64 MiB beyond what the same driver takes on an empty
# file; and create mode's comparison of the 1 GiB file with itself (2 GiB
# read), its memory alike. The checksums the driver prints are held
# against md5sum's and sha1sum's. bench/run.sh's info rows are the native
# counterpart (bench/info.sh); this runs alone.
# Environment: TAVRIX_BUILD_ROOT, BENCH_OUT, BENCH_REPEAT and WINEPREFIX as
# for run.sh. The 1 GiB file and the sparse patch are info.sh's, made once
# in BENCH_OUT/info/ when missing.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TAVRIX_BUILD_ROOT:-$root/build}
out=${BENCH_OUT:-$root/bench/out}
repeat=${BENCH_REPEAT:-3}
native=$build/native
windows=$build/windows-en
work=$out/info

if [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$native" --target measure -j"$(nproc)" >/dev/null
measure=$native/bench/measure
if [ ! -f "$windows/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$windows" -DCMAKE_BUILD_TYPE=Release -DTAVRIX_EDITION=en \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" >/dev/null
fi
cmake --build "$windows" --target tavrix_checking tavrix_stack_protection -j"$(nproc)" >/dev/null
# The Windows tree does not build the benchmark folder; the driver is linked
# here against that tree's libraries, as its programs are.
mkdir -p "$work"
driver=$out/check_bench.exe
i686-w64-mingw32-g++-posix -O2 -std=c++17 -fstack-protector-strong -I"$root" \
    "$root/bench/check_bench.cpp" \
    "$windows/checking/libtavrix_checking.a" "$windows/engine/libtavrix_engine.a" \
    "$windows/texts/libtavrix_texts_en.a" "$windows/platform/libtavrix_platform.a" \
    "$windows/libtavrix_stack_protection.a" /usr/i686-w64-mingw32/lib/libz.a -lntdll \
    -static -static-libgcc -static-libstdc++ -o "$driver"

export WINEPREFIX=${WINEPREFIX:-$build/wine-prefix-bench}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
export XDG_DATA_HOME="$WINEPREFIX/xdg/data" XDG_CONFIG_HOME="$WINEPREFIX/xdg/config"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "bench: making the Wine prefix $WINEPREFIX" >&2
    wineboot -i >/dev/null 2>&1
fi
wineserver -p60 2>/dev/null || true

cd "$work"
if [ ! -f one_gib.bin ]; then
    echo "bench: making a 1 GiB file" >&2
    head -c $((1024 * 1024 * 1024)) /dev/urandom >one_gib.bin.part
    mv one_gib.bin.part one_gib.bin
fi
# info.sh's patch: a few records far apart, in the file's first MiB.
printf 'PATCH\x00\x10\x00\x00\x04abcd\x0f\xff\xf0\x00\x00\x01\x00\x7e\x10\x00\x00\x00\x02zzEOF' \
    >sparse.ips
: >empty.bin

# best COMMAND...: the fastest wall time of $repeat runs in best, the
# largest anonymous peak (KiB) in anon; the last run's output in out.txt,
# without the carriage returns of a Windows program's text output.
best() {
    local i line wall a
    best=""; anon=0
    for ((i = 0; i < repeat; i++)); do
        "$measure" "$@" 2>"$work/stderr.txt" | tr -d '\r' >"$work/out.txt" || {
            cat "$work/stderr.txt" >&2; echo "bench: $* failed" >&2; exit 1; }
        line=$(grep '^wall_s=' "$work/stderr.txt" | tail -1)
        wall=$(sed -E 's/.*wall_s=([0-9.]+).*/\1/' <<<"$line")
        a=$(sed -E 's/.*anon_peak_kib=([0-9]+).*/\1/' <<<"$line")
        if [ -z "$best" ] || awk "BEGIN{exit !($wall < $best)}"; then best=$wall; fi
        if [ "$a" -gt "$anon" ]; then anon=$a; fi
    done
}

goal() { # label value goal
    awk -v l="$1" -v v="$2" -v g="$3" 'BEGIN{
        printf "  %-66s %6.2f %6.2f  %s\n", l, v, g, (v <= g ? "ok" : "MISS") }'
}

mib() { awk -v k="$1" 'BEGIN{printf "%.1f", k / 1024}'; }

cat one_gib.bin >/dev/null
best md5sum one_gib.bin
md5_time=$best
md5=$(cut -d' ' -f1 out.txt)
sha1=$(sha1sum one_gib.bin | cut -d' ' -f1)
best wine "$driver" check sparse.ips empty.bin
base_anon=$anon
best wine "$driver" check sparse.ips one_gib.bin
check_time=$best
check_anon=$anon
grep -qx "file MD5: $md5" out.txt && grep -qx "file SHA-1: $sha1" out.txt || {
    cat out.txt >&2; echo "bench: the check's checksums are not md5sum's and sha1sum's" >&2; exit 1; }
best wine "$driver" compare one_gib.bin one_gib.bin
compare_time=$best
compare_anon=$anon
grep -qx "modified MD5: $md5" out.txt || {
    cat out.txt >&2; echo "bench: the comparison's checksums are not md5sum's" >&2; exit 1; }

echo
printf '%-40s %8s %10s %10s\n' "checking core (Wine)" time_s anon_MiB md5sum_s
printf '%-40s %8s %10s %10s\n' "empty file, sparse patch" - "$(mib "$base_anon")" -
printf '%-40s %8s %10s %10s\n' "1 GiB, sparse patch" "$check_time" "$(mib "$check_anon")" \
    "$md5_time"
printf '%-40s %8s %10s %10s\n' "compare 1 GiB with itself" "$compare_time" \
    "$(mib "$compare_anon")" -
echo
echo "checking core goals:"
goal "check of 1 GiB with a sparse patch under Wine, over md5sum of the file" \
    "$(awk -v a="$check_time" -v b="$md5_time" 'BEGIN{print a / b}')" 1.5
goal "check of 1 GiB: anon MiB beyond the same on an empty file" \
    "$(awk -v a="$check_anon" -v b="$base_anon" 'BEGIN{print (a - b) / 1024}')" 64
goal "compare of 1 GiB with itself: anon MiB beyond the check of an empty file" \
    "$(awk -v a="$compare_anon" -v b="$base_anon" 'BEGIN{print (a - b) / 1024}')" 64
