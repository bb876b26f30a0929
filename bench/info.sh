#!/usr/bin/env bash
# The info job's goals, natively: `tavrix info PATCH FILE` on a 1 GiB file
# with a sparse patch against `md5sum FILE` alone (the slowest of its three
# checksums), within 1.3 times; on the same bytes behind a copier header
# (1 GiB + 512), with every checksum it prints (the file, without its
# header, patched, and patched beneath the header: twelve streams), within
# 1.15 times of md5sum and below 24 MiB of memory; and on a file of 4 GiB - 1 bytes with the
# densest patch of the benchmark (every_other_16m, 8 million records), its
# peak memory that no file backs within a few tens of MiB (64) plus 16
# bytes per record, with nothing written to disk. bench/run.sh calls it
# after its table; it runs alone too.
# Environment: TAVRIX_BUILD_ROOT, BENCH_OUT and BENCH_REPEAT as for run.sh.
# The 1 GiB file, its headered copy and the 4 GiB - 1 file (sparse: holes,
# almost no disk) are made once and kept in BENCH_OUT/info/.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TAVRIX_BUILD_ROOT:-$root/build}
out=${BENCH_OUT:-$root/bench/out}
repeat=${BENCH_REPEAT:-3}
native=$build/native
work=$out/info

if [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$native" --target make_workload measure tavrix -j"$(nproc)" >/dev/null
measure=$native/bench/measure
tavrix=$native/tavrix

mkdir -p "$work"
cd "$work"
if [ ! -f one_gib.bin ]; then
    echo "bench: making a 1 GiB file" >&2
    head -c $((1024 * 1024 * 1024)) /dev/urandom >one_gib.bin.part
    mv one_gib.bin.part one_gib.bin
fi
if [ ! -f headered.bin ]; then
    echo "bench: making a 1 GiB file behind a copier header" >&2
    # A copier's header: the size in 8 KiB units, a mode byte, zeros.
    { printf '\x00\x80\x00'; head -c 509 /dev/zero; cat one_gib.bin; } >headered.bin.part
    mv headered.bin.part headered.bin
fi
# A few records far apart: the patched file differs from the file in its
# first MiB only, as most patches do.
printf 'PATCH\x00\x10\x00\x00\x04abcd\x0f\xff\xf0\x00\x00\x01\x00\x7e\x10\x00\x00\x00\x02zzEOF' \
    >sparse.ips
if [ ! -f four_gib.bin ] || [ "$(stat -c %s four_gib.bin)" != 4294967295 ]; then
    rm -f four_gib.bin
    truncate -s 4294967295 four_gib.bin
fi
if [ ! -f dense.ips ]; then
    "$native/bench/make_workload" every_other_16m "$work" >/dev/null
    "$tavrix" create -q -f -o dense.ips every_other_16m.unmodified.bin every_other_16m.modified.bin
    rm -f every_other_16m.unmodified.bin every_other_16m.modified.bin
fi

# best LABEL COMMAND...: the fastest wall time of $repeat runs in best,
# the largest anonymous peak (KiB) in anon, the blocks written in written.
best() {
    local i line wall
    best=""; anon=0; written=0
    for ((i = 0; i < repeat; i++)); do
        "$measure" "$@" >/dev/null 2>"$work/stderr.txt" || {
            cat "$work/stderr.txt" >&2; echo "bench: $* failed" >&2; exit 1; }
        line=$(grep '^wall_s=' "$work/stderr.txt" | tail -1)
        wall=$(sed -E 's/.*wall_s=([0-9.]+).*/\1/' <<<"$line")
        a=$(sed -E 's/.*anon_peak_kib=([0-9]+).*/\1/' <<<"$line")
        w=$(sed -E 's/.*written_blocks=([0-9]+).*/\1/' <<<"$line")
        if [ -z "$best" ] || awk "BEGIN{exit !($wall < $best)}"; then best=$wall; fi
        if [ "$a" -gt "$anon" ]; then anon=$a; fi
        if [ "$w" -gt "$written" ]; then written=$w; fi
    done
}

goal() { # label value goal
    awk -v l="$1" -v v="$2" -v g="$3" 'BEGIN{
        printf "  %-66s %6.2f %6.2f  %s\n", l, v, g, (v <= g ? "ok" : "MISS") }'
}

# Read once before the runs: the file system's first access time of a new
# file is written to disk then, and would count against the first run.
cat one_gib.bin headered.bin dense.ips sparse.ips >/dev/null
head -c 1 four_gib.bin >/dev/null
best md5sum one_gib.bin
md5_time=$best
best "$tavrix" info sparse.ips one_gib.bin
info_time=$best
info_anon=$anon
info_written=$written
best md5sum headered.bin
headered_md5_time=$best
best "$tavrix" info sparse.ips headered.bin
headered_time=$best
headered_anon=$anon
headered_written=$written
best "$tavrix" info dense.ips four_gib.bin
dense_time=$best
dense_anon=$anon
dense_written=$written
records=$("$tavrix" info dense.ips | sed -n 's/^records: //p')
listing=$(ls -A "$work" | tr '\n' ' ')

echo
printf '%-34s %8s %10s %9s %10s\n' "info (native)" time_s anon_MiB written_B "md5sum_s"
printf '%-34s %8s %10.1f %9d %10s\n' "1 GiB, sparse patch" "$info_time" \
    "$(awk -v k="$info_anon" 'BEGIN{print k / 1024}')" $((info_written * 512)) "$md5_time"
printf '%-34s %8s %10.1f %9d %10s\n' "1 GiB + 512 headered, sparse patch" "$headered_time" \
    "$(awk -v k="$headered_anon" 'BEGIN{print k / 1024}')" $((headered_written * 512)) \
    "$headered_md5_time"
printf '%-34s %8s %10.1f %9d %10s\n' "4 GiB - 1, $records records" "$dense_time" \
    "$(awk -v k="$dense_anon" 'BEGIN{print k / 1024}')" $((dense_written * 512)) -
echo
echo "info goals (one run; the folder held afterwards: $listing):"
goal "info on 1 GiB with a sparse patch, over md5sum of the file" \
    "$(awk -v a="$info_time" -v b="$md5_time" 'BEGIN{print a / b}')" 1.3
goal "info on 1 GiB + 512 headered, every checksum, over md5sum of the file" \
    "$(awk -v a="$headered_time" -v b="$headered_md5_time" 'BEGIN{print a / b}')" 1.15
goal "info on 1 GiB + 512 headered: anon MiB" \
    "$(awk -v k="$headered_anon" 'BEGIN{print k / 1024}')" 24
goal "info on 4 GiB - 1 with $records records: anon MiB, over 64 + 16 B/record" \
    "$(awk -v k="$dense_anon" 'BEGIN{print k / 1024}')" \
    "$(awk -v r="$records" 'BEGIN{print 64 + 16 * r / 1048576}')"
goal "info writes nothing to disk: bytes written by the three runs" \
    $(((info_written + headered_written + dense_written) * 512)) 0
