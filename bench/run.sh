#!/usr/bin/env bash
# Speed and memory benchmark: creates and applies a patch for each workload
# with the engine alone (in-process driver) and with whole runs of the
# command-line program, natively and under Wine, and prints one table.
#
# Usage: bench/run.sh [WORKLOAD...]   (default: those of "make_workload list";
#                                     when named: first_mib_3g_data, 3 GiB of
#                                     random data, and first_mib_3g_sparse,
#                                     3 GiB with holes past the first MiB)
# The 3 GiB pairs are made once and kept in bench/out/ (6 GiB of disk for the
# data pair); first_mib_3g_data gets create rows only, as applying would copy
# its 3 GiB file for every run. bench/create_vs_cat.sh times the creation on
# a pair against cat in turns, with medians. five_edits_1g (1 GiB of data
# and a 48-byte patch, made once and kept in bench/out/ too) has rows of its
# own, run by default or when named: the apply against cp (see "copy rows").
# Environment:
#   TAVRIX_BUILD_ROOT  build trees (default build/): native/ and windows-en/
#   BENCH_OUT          generated data and outputs (default bench/out/)
#   BENCH_REPEAT       runs per figure; the fastest counts (default 3; a run
#                      of more than 5 seconds is not repeated, and one of
#                      less than half a second is run at least 7 times: a
#                      process's start-up under Wine alone varies by a
#                      factor of three on a shared machine)
#   BENCH_NO_WINE=1    native rows only
#   BENCH_COPY_ROUNDS  rounds of the copy rows (default 9; medians: the disk
#                      of a shared machine stalls now and then for a second)
#   BENCH_REFLINK_DIR  a folder on a file system that shares blocks (btrfs,
#                      XFS with reflink=1): the copy rows apply there too
#   WINEPREFIX         Wine prefix (default <build root>/wine-prefix-bench)
#
# Columns: time is the engine call alone (engine rows) or the whole process
# (program rows, including start-up). rw is the time of merely reading the
# inputs and writing the output with cat and cp: for create, cat of both
# inputs and cp of a file of the patch's size; for apply, cat of the patch
# and cp of the file to be patched. ratio = time / rw, against the goal of
# 2x natively and 3x under Wine; net is that ratio without the program's
# start-up (its time on an empty patch), for the program rows. rss is the peak resident set (mapped views
# of the inputs included); +anon the peak resident memory that no file
# backs, above what the same program holds on an empty patch. check: the
# patch equals the native engine's, and applying it gives the modified file.
# After the table, the goals of the speed work as ratios of figures from this
# one run (the machine may be shared: compare within a run, not across runs),
# then the info job's rows and goals (bench/info.sh) and, under Wine, the
# window's check of files (bench/check_window.sh).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TAVRIX_BUILD_ROOT:-$root/build}
out=${BENCH_OUT:-$root/bench/out}
repeat=${BENCH_REPEAT:-3}
short_repeat=$((repeat > 7 ? repeat : 7))
native=$build/native
windows=$build/windows-en
# The folder's name has a space on purpose: Wine quotes an argument with a
# space when it builds the Windows command line, and the program takes two
# paths only when they are quoted, as a user would type them.
work="$out/work files"

log() { echo "bench: $*" >&2; }

# ---- build --------------------------------------------------------------
if [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$native" --target make_workload measure engine_bench tavrix -j"$(nproc)" >/dev/null
measure=$native/bench/measure
engine_native=$native/bench/engine_bench
tavrix_native=$native/tavrix

use_wine=1
if [ "${BENCH_NO_WINE:-0}" = 1 ] || ! command -v wine >/dev/null ||
    ! command -v i686-w64-mingw32-g++-posix >/dev/null; then
    use_wine=0
fi
if [ $use_wine = 1 ]; then
    if [ ! -f "$windows/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$windows" -DCMAKE_BUILD_TYPE=Release -DTAVRIX_EDITION=en \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" >/dev/null
    fi
    cmake --build "$windows" --target tavrix_engine tavrix_stack_protection tavrix -j"$(nproc)" >/dev/null
    # The Windows tree does not build the benchmark folder; the engine driver
    # is linked here against that tree's libraries, as its programs are.
    engine_windows=$out/engine_bench.exe
    mkdir -p "$out"
    i686-w64-mingw32-g++-posix -O2 -std=c++17 -fstack-protector-strong -I"$root" \
        "$root/bench/engine_bench.cpp" \
        "$windows/engine/libtavrix_engine.a" "$windows/texts/libtavrix_texts_en.a" \
        "$windows/platform/libtavrix_platform.a" "$windows/libtavrix_stack_protection.a" \
        -static -static-libgcc -static-libstdc++ -o "$engine_windows"
    copy_bench_windows=$out/copy_bench.exe
    i686-w64-mingw32-g++-posix -O2 "$root/bench/copy_bench.cpp" \
        -static -static-libgcc -static-libstdc++ -o "$copy_bench_windows"
    tavrix_windows=$windows/tavrix.exe
    export WINEPREFIX=${WINEPREFIX:-$build/wine-prefix-bench}
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
    # What Wine writes for menus and icons stays in the prefix, not in the home.
    export XDG_DATA_HOME="$WINEPREFIX/xdg/data" XDG_CONFIG_HOME="$WINEPREFIX/xdg/config"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        log "making the Wine prefix $WINEPREFIX"
        wineboot -i >/dev/null 2>&1
    fi
    # A wineserver that outlives each run (and ends on its own 60 seconds
    # after the last one), so that process start-up is what a user meets.
    wineserver -p60 2>/dev/null || true
fi

# ---- data ---------------------------------------------------------------
mkdir -p "$work/apply"
if [ $# -gt 0 ]; then
    workloads=("$@")
else
    mapfile -t workloads < <("$native/bench/make_workload" list | cut -f1)
fi
# five_edits_1g has the copy rows below instead of the table's.
copy_rows=0
[ $# -gt 0 ] || copy_rows=1
kept=()
for w in "${workloads[@]}"; do
    if [ "$w" = five_edits_1g ]; then copy_rows=1; else kept+=("$w"); fi
done
workloads=(${kept[@]+"${kept[@]}"})
for w in "${workloads[@]}"; do
    if [ ! -f "$work/$w.unmodified.bin" ] || [ ! -f "$work/$w.modified.bin" ]; then
        log "generating $w"
        "$native/bench/make_workload" "$w" "$work"
    fi
done
cd "$work"

# "Z:\..." for a path of this machine, as the Windows programs see it.
windows_path() { local p; p=$(readlink -f "$1"); echo "Z:${p//\//\\}"; }

# measure_best LABEL COMMAND...: runs the command $repeat times (or
# $short_repeat times, when the first run takes less than half a second) after
# PREPARE (a shell snippet in $prepare, untimed) and sets best_wall,
# best_engine (the driver's own figure, when it prints one), peak_anon,
# peak_rss and last_exit.
prepare=:
measure_best() {
    local i line wall anon rss code engine runs=$repeat
    best_wall=""; best_engine=""; peak_anon=0; peak_rss=0; last_exit=0
    for ((i = 0; i < runs; i++)); do
        eval "$prepare"
        set +e
        "$measure" "$@" >"$out/stdout.txt" 2>"$out/stderr.txt"
        code=$?
        set -e
        line=$(grep '^wall_s=' "$out/stderr.txt" | tail -1)
        wall=$(sed -E 's/.*wall_s=([0-9.]+).*/\1/' <<<"$line")
        anon=$(sed -E 's/.*anon_peak_kib=([0-9]+).*/\1/' <<<"$line")
        rss=$(sed -E 's/.*maxrss_kib=([0-9]+).*/\1/' <<<"$line")
        engine=$(grep -o 'seconds=[0-9.]*' "$out/stdout.txt" | head -1 | cut -d= -f2 || true)
        last_exit=$code
        if [ -z "$best_wall" ] || awk "BEGIN{exit !($wall < $best_wall)}"; then
            best_wall=$wall
            best_engine=$engine
        fi
        if [ "$anon" -gt "$peak_anon" ]; then peak_anon=$anon; fi
        if [ "$rss" -gt "$peak_rss" ]; then peak_rss=$rss; fi
        # A run of several seconds is steady enough once; a short one is
        # run short_repeat times.
        if awk "BEGIN{exit !($wall > 5)}"; then break; fi
        if [ "$i" = 0 ] && awk "BEGIN{exit !($wall < 0.5)}"; then runs=$short_repeat; fi
    done
    return 0
}

# A program on the empty patch "PATCH" "EOF": the anonymous memory it holds
# whatever the workload, and its wall time (mostly process start-up).
printf 'PATCHEOF' >empty.ips
baseline() {
    prepare="printf x >empty_target.bin"
    measure_best "$@"
    echo "$peak_anon $best_wall"
}

rows=()
# "workload run op" -> time and rw, for the goals below.
declare -A times rws
row() { times["$1 $2 $3"]=$4; rws["$1 $2 $3"]=$5; rows+=("$(printf '%-16s %-14s %-6s %8s %7s %7s %5s %7s %9s %7s %8s  %s' "$@")"); }

ratio_and_goal() { # time rw goal -> "ratio verdict"
    awk -v t="$1" -v r="$2" -v g="$3" 'BEGIN{
        if (r <= 0) { print "-", "-"; exit }
        q = t / r; printf "%.2f %s\n", q, (q <= g ? "ok" : "MISS") }'
}

net_ratio() { # time start-up rw -> the ratio without process start-up
    awk -v t="$1" -v s="$2" -v r="$3" 'BEGIN{
        if (r <= 0) { print "-"; exit }
        q = (t - s) / r; if (q < 0) q = 0; printf "%.2f\n", q }'
}

mib() { awk -v k="$1" 'BEGIN{printf "%.1f", k / 1024}'; }

read -r anon_native_engine start_native_engine < <(baseline "$engine_native" apply empty_target.bin empty.ips)
read -r anon_native_tavrix start_native_tavrix < <(baseline "$tavrix_native" /a empty.ips empty_target.bin)
if [ $use_wine = 1 ]; then
    read -r anon_wine_engine start_wine_engine < <(baseline wine "$engine_windows" apply empty_target.bin empty.ips)
    read -r anon_wine_tavrix start_wine_tavrix < <(baseline wine "$tavrix_windows" /a \
        "$(windows_path empty.ips)" "$(windows_path empty_target.bin)")
fi

for w in "${workloads[@]}"; do
    u=$w.unmodified.bin
    m=$w.modified.bin
    log "$w"

    # Reference patch from the native engine; the read-and-write times.
    prepare=:
    measure_best "$engine_native" create "$u" "$m" "$w.reference.ips"
    patch_size=$(stat -c %s "$w.reference.ips")
    # A new file at every run, as the program's output is: cp over the last
    # run's file would cut it, and ext4 writes a file that was cut back to
    # the disk when it is closed, which the programs never wait for.
    prepare="rm -f rw_copy.bin"
    measure_best sh -c "cat '$u' '$m' >/dev/null && cp '$w.reference.ips' rw_copy.bin"
    rw_create=$best_wall
    # Every byte written, as the program's copy writes them, even where the
    # input has holes.
    rw_apply=0
    if [ "$w" != first_mib_3g_data ]; then
        measure_best sh -c "cat '$w.reference.ips' >/dev/null && cp --sparse=never '$u' rw_copy.bin"
        rw_apply=$best_wall
    fi
    rm -f rw_copy.bin

    # Applying copies the file to be patched: 3 GiB of data at every run.
    create_only=0
    [ "$w" != first_mib_3g_data ] || create_only=1

    # kind build program: one create row and one apply row.
    run_pair() {
        local kind=$1 build_name=$2 goal=$3 anon_base=$4 start_up=$5
        local patch check time size verdict r
        shift 5
        # create
        case $kind in
        engine)
            patch=$w.$build_name.ips
            prepare="rm -f '$patch'"
            measure_best "$@" create "$u" "$m" "$patch"
            time=$best_engine ;;
        program)
            patch=${m%.bin}.ips
            prepare="rm -f '$patch'"
            if [ "$build_name" = wine ]; then
                measure_best "$@" /c "$(windows_path "$u")" "$(windows_path "$m")"
            else
                measure_best "$@" /c "$u" "$m"
            fi
            time=$best_wall ;;
        esac
        check=ok
        [ "$last_exit" = 0 ] || check="exit $last_exit"
        cmp -s "$patch" "$w.reference.ips" || check="patch differs"
        size=$(stat -c %s "$patch" 2>/dev/null || echo 0)
        read -r r verdict <<<"$(ratio_and_goal "$time" "$rw_create" "$goal")"
        row "$w" "$build_name-$kind" create "$time" "$rw_create" "$r" "$verdict" \
            "$(net_ratio "$time" "$start_up" "$rw_create")" "$size" \
            "$(mib "$peak_rss")" "+$(mib $((peak_anon > anon_base ? peak_anon - anon_base : 0)))" "$check"
        [ $create_only = 0 ] || return 0
        # apply
        case $kind in
        engine)
            prepare="cp '$u' target.bin"
            measure_best "$@" apply target.bin "$w.reference.ips"
            time=$best_engine
            result=target.bin ;;
        program)
            cp "$w.reference.ips" "apply/$w.ips"
            result=apply/$w.bin
            prepare="rm -f '$result'"
            if [ "$build_name" = wine ]; then
                measure_best "$@" /a "$(windows_path "apply/$w.ips")" "$(windows_path "$u")"
            else
                measure_best "$@" /a "apply/$w.ips" "$u"
            fi
            time=$best_wall ;;
        esac
        check=ok
        [ "$last_exit" = 0 ] || check="exit $last_exit"
        cmp -s "$result" "$m" || check="result differs"
        read -r r verdict <<<"$(ratio_and_goal "$time" "$rw_apply" "$goal")"
        row "$w" "$build_name-$kind" apply "$time" "$rw_apply" "$r" "$verdict" \
            "$(net_ratio "$time" "$start_up" "$rw_apply")" "$patch_size" \
            "$(mib "$peak_rss")" "+$(mib $((peak_anon > anon_base ? peak_anon - anon_base : 0)))" "$check"
        rm -f "$result"
    }

    run_pair engine native 2 "$anon_native_engine" 0 "$engine_native"
    run_pair program native 2 "$anon_native_tavrix" "$start_native_tavrix" "$tavrix_native"
    if [ $use_wine = 1 ]; then
        run_pair engine wine 3 "$anon_wine_engine" 0 wine "$engine_windows"
        run_pair program wine 3 "$anon_wine_tavrix" "$start_wine_tavrix" wine "$tavrix_windows"
    fi
    rm -f "$w".*.ips "${m%.bin}.ips" "apply/$w.ips"
done

printf '%-16s %-14s %-6s %8s %7s %7s %5s %7s %9s %7s %8s  %s\n' workload run op time_s rw_s \
    ratio goal net patch_B rss_MiB anon_MiB check
for r in "${rows[@]}"; do echo "$r"; done
echo "(best of $repeat, or of $short_repeat where a run takes less than half a second; time_s of"
echo " *-engine rows is the engine call alone, of *-program rows the whole process."
echo " On an empty patch (the baseline of anon_MiB; the time is mostly start-up):"
echo " native engine driver $(mib "$anon_native_engine") MiB ${start_native_engine} s, native tavrix $(mib "$anon_native_tavrix") MiB ${start_native_tavrix} s"
if [ $use_wine = 1 ]; then
    echo " wine engine driver $(mib "$anon_wine_engine") MiB ${start_wine_engine} s, wine tavrix.exe $(mib "$anon_wine_tavrix") MiB ${start_wine_tavrix} s"
fi
echo ")"

# ---- copy rows: an apply that is nearly all copy ---------------------------
# five_edits_1g: a 48-byte patch on 1 GiB of data, so that the apply is the
# copy of the file and little else. In turns, BENCH_COPY_ROUNDS rounds: cp of
# the file, the program's apply natively and under Wine, and under Wine the
# candidates for the Windows copy (bench/copy_bench.cpp: CopyFileA,
# CopyFileA onto a new name only, as the apply copies, CopyFileExA with a
# progress routine, 4 MiB buffers, 16 MiB mapped views);
# medians. Before each run its output is removed and the disk synced,
# untimed, so that no run pays for writing back the one before it. With
# BENCH_REFLINK_DIR the native apply (and cp) run there as well, on copies
# of the inputs made there once.
copy_rounds=${BENCH_COPY_ROUNDS:-9}
copy_names=()
declare -A copy_samples copy_checks copy_median
# copy_row NAME RESULT COMMAND...: one more timed run of NAME; RESULT (a file,
# or "-") must equal the modified file after the first run.
copy_row() {
    local name=$1 result=$2 line
    shift 2
    [ -n "${copy_samples[$name]+set}" ] || { copy_names+=("$name"); copy_samples[$name]=""; copy_checks[$name]=ok; }
    rm -f "$result" copy_out.bin
    sync
    set +e
    "$measure" "$@" >"$out/stdout.txt" 2>"$out/stderr.txt"
    local code=$?
    set -e
    line=$(grep '^wall_s=' "$out/stderr.txt" | tail -1)
    copy_samples[$name]+=" $(sed -E 's/.*wall_s=([0-9.]+).*/\1/' <<<"$line")"
    [ "$code" = 0 ] || copy_checks[$name]="exit $code"
    if [ "$result" != - ] && [ "${copy_checks[$name]}" = ok ] && [ "$round" = 1 ]; then
        cmp -s "$result" "$copy_w.modified.bin" || copy_checks[$name]="result differs"
    fi
    rm -f "$result" copy_out.bin
}
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{v[NR] = $1} END {
    if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
if [ $copy_rows = 1 ]; then
    copy_w=five_edits_1g
    if [ ! -f "$copy_w.unmodified.bin" ] || [ ! -f "$copy_w.modified.bin" ]; then
        log "generating $copy_w"
        "$native/bench/make_workload" "$copy_w" "$work"
    fi
    "$engine_native" create "$copy_w.unmodified.bin" "$copy_w.modified.bin" "apply/$copy_w.ips" >/dev/null
    reflink=${BENCH_REFLINK_DIR:-}
    if [ -n "$reflink" ]; then
        cp "$copy_w.unmodified.bin" "$copy_w.modified.bin" "apply/$copy_w.ips" "$reflink/"
    fi
    log "$copy_w: the apply against cp, $copy_rounds rounds"
    for ((round = 1; round <= copy_rounds; round++)); do
        copy_row cp - cp "$copy_w.unmodified.bin" copy_out.bin
        copy_row native-program "apply/$copy_w.bin" "$tavrix_native" apply -q -f \
            -o "apply/$copy_w.bin" "apply/$copy_w.ips" "$copy_w.unmodified.bin"
        if [ $use_wine = 1 ]; then
            copy_row wine-program "apply/$copy_w.bin" wine "$tavrix_windows" /a \
                "$(windows_path "apply/$copy_w.ips")" "$(windows_path "$copy_w.unmodified.bin")"
            for candidate in copyfile copyfile-new copyfileex "buffer 4" "mapped 16"; do
                set -- $candidate
                copy_row "wine-copy-$1${2:+-$2mib}" - wine "$copy_bench_windows" "$1" \
                    "$(windows_path "$copy_w.unmodified.bin")" "$(windows_path .)\\copy_out.bin" ${2:-}
            done
        fi
        if [ -n "$reflink" ]; then
            copy_row reflink-cp - cp "$reflink/$copy_w.unmodified.bin" "$reflink/copy_out.bin"
            rm -f "$reflink/copy_out.bin"
            copy_row reflink-native-program "$reflink/$copy_w.bin" "$tavrix_native" apply -q -f \
                -o "$reflink/$copy_w.bin" "$reflink/$copy_w.ips" "$reflink/$copy_w.unmodified.bin"
        fi
    done
    echo
    echo "copy rows ($copy_w: 1 GiB of data, a 48-byte patch; medians of $copy_rounds rounds in turns):"
    for name in "${copy_names[@]}"; do
        copy_median[$name]=$(median "${copy_samples[$name]}")
    done
    printf '  %-28s %9s %8s  %s\n' run median_s over_cp check
    for name in "${copy_names[@]}"; do
        printf '  %-28s %9s %8s  %s\n' "$name" "${copy_median[$name]}" \
            "$(awk -v t="${copy_median[$name]}" -v c="${copy_median[cp]}" 'BEGIN{printf "%.2f", t / c}')" \
            "${copy_checks[$name]}"
    done
    [ -z "$reflink" ] || rm -f "$reflink/$copy_w".* "$reflink/copy_out.bin"
fi
# copy_ratio NAME: its median over cp's here, "-" when not run.
copy_ratio() {
    if [ -n "${copy_median[$1]:-}" ] && [ "${copy_median[$1]}" != - ]; then
        awk -v t="${copy_median[$1]}" -v c="${copy_median[cp]}" 'BEGIN{printf "%.4f", t / c}'
    else
        echo -
    fi
}

# ---- goals of the speed work, as ratios within this run --------------------
# goal LABEL RATIO GOAL: one line; RATIO "-" when its workload was not run.
goal() {
    awk -v l="$1" -v v="$2" -v g="$3" 'BEGIN{
        if (v == "-") { printf "  %-66s %6s %5.2f  not run\n", l, "-", g; exit }
        printf "  %-66s %6.2f %5.2f  %s\n", l, v, g, (v <= g ? "ok" : "MISS") }'
}
# ratio KEY: time / rw of one row, "-" when it is missing.
ratio() {
    if [ -n "${times[$1]:-}" ]; then
        awk -v t="${times[$1]}" -v r="${rws[$1]}" 'BEGIN{printf "%.4f", (r > 0 ? t / r : 0)}'
    else
        echo -
    fi
}
echo
echo "goals (time over the row's rw_s, or as said; best of $repeat or $short_repeat each, one run):"
for r in native-program wine-program; do
    goal "first_mib_3g_data create, $r, over cat of both files" \
        "$(ratio "first_mib_3g_data $r create")" 1.2
done
for r in wine-engine wine-program; do
    goal "first_mib_3g_sparse create, $r, over cat of both files" \
        "$(ratio "first_mib_3g_sparse $r create")" 1.2
done
for r in native-engine native-program wine-engine wine-program; do
    goal "every_other_16m apply, $r, over cat of the patch + cp" "$(ratio "every_other_16m $r apply")" 3
done
goal "every_other_16m apply, native-program, over cat of the patch + cp" \
    "$(ratio "every_other_16m native-program apply")" 2
if [ $use_wine = 1 ] && [ -n "${times[every_other_16m wine-program apply]:-}" ]; then
    net=$(net_ratio "${times[every_other_16m wine-program apply]}" "$start_wine_tavrix" \
        "${rws[every_other_16m wine-program apply]}")
else
    net=-
fi
goal "every_other_16m apply, wine-program net of start-up, over cat of the patch + cp" "$net" 2
goal "five_edits_1g apply, native-program, over cp of the file (median)" "$(copy_ratio native-program)" 1
goal "five_edits_1g apply, wine-program, over cp of the file (median)" "$(copy_ratio wine-program)" 1.5
goal "five_edits_1g apply on BENCH_REFLINK_DIR, native-program, over cp here (median)" \
    "$(copy_ratio reflink-native-program)" 0.1
if [ $use_wine = 1 ]; then
    # A program run under Wine against the same run natively plus the
    # start-up of an empty run under Wine (the faster of the engine driver
    # and tavrix.exe on the empty patch): the worst workload.
    empty=$(awk -v a="$start_wine_engine" -v b="$start_wine_tavrix" 'BEGIN{print (a < b ? a : b)}')
    worst=- worst_at=
    for key in "${!times[@]}"; do
        case $key in *" wine-program "*) ;; *) continue ;; esac
        native_key=${key/wine-program/native-program}
        [ -n "${times[$native_key]:-}" ] || continue
        q=$(awk -v w="${times[$key]}" -v n="${times[$native_key]}" -v s="$empty" \
            'BEGIN{printf "%.4f", w / (n + s)}')
        if [ "$worst" = - ] || awk "BEGIN{exit !($q > $worst)}"; then
            worst=$q worst_at=$key
        fi
    done
    goal "wine-program over native-program + empty start-up; worst: ${worst_at/ wine-program/}" \
        "$worst" 2
fi

# ---- the info job ---------------------------------------------------------
bash "$root/bench/info.sh"

# ---- the window's check of files under Wine --------------------------------
if [ $use_wine = 1 ]; then
    bash "$root/bench/check_window.sh"
fi

# ---- batch start-up under Wine --------------------------------------------
if [ $use_wine = 1 ]; then
    echo
    bash "$root/bench/startup.sh" "$tavrix_windows"
fi
