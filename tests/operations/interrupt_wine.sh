#!/usr/bin/env bash
# A killed tavrix.exe under Wine: a large create and a large apply, each
# over an old output (the apply also in a folder too long for a temporary
# name beside it), are killed (kill -9 of the program's process) at many
# moments, from its start to after its end. Every time, the output's name
# must hold the old file or the whole new one, byte for byte, and the old
# file itself must never have been written (a hard link to it keeps its
# bytes). A temporary file that a killed run leaves behind (where the
# system does not delete it with the process) is left there, so that every
# later run shows it is not disturbed by one. Each job must have been killed
# at work at least once: while its temporary file was there, and with the
# old file still under the output's name once the process was gone.
#
# The verdict comes from the files alone, whatever moment a kill landed
# at. Under Wine the rename that puts the new file in place is made by the
# wineserver, not by the program's process: a program killed while it waits
# for that rename is reaped before the rename is done, and the name may
# change from the old file to the new one after the kill (the busier the
# machine, the later). So before the name is read, and before the next old
# output is put there, the wineserver must have let go of every file of the
# test (settle); and the name is read once, by one open, and that one
# reading must be the old file or the whole new one.
#   interrupt_wine.sh TAVRIX_EXE
set -u
exe=$1
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
wine_exec=$root/scripts/wine-exec
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"

work=$(mktemp -d /tmp/tavrix-interrupt-XXXXXX)
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Paths with a space, so that wine quotes them on the program's command line.
files="$work/my roms"
mkdir -p "$files"
win_files="Z:${files//\//\\}"

# 16 MiB, and a copy with every fourth byte changed: a patch of 24 MiB;
# the file to be patched is 48 MiB.
python3 - "$files" <<'EOF'
import random, sys
folder = sys.argv[1]
generator = random.Random(7)
unmodified = bytearray(generator.randbytes(16 << 20))
modified = bytearray(unmodified)
for i in range(0, len(modified), 4):
    modified[i] ^= 0x5A
open(folder + "/orig.bin", "wb").write(unmodified)
open(folder + "/game.bin", "wb").write(modified)
open(folder + "/target.bin", "wb").write(bytes(unmodified) + generator.randbytes(32 << 20))
EOF

sum() { sha256sum "$1" 2>/dev/null | cut -c1-64; }

old_text='old output'
old_sum=$(printf '%s' "$old_text" | sha256sum | cut -c1-64)
old_link=$work/old-output-link
snapshot=$work/snapshot

# The prefix's wineserver: the process at work in the prefix's server
# folder, server-<device>-<inode> of the prefix; none when it has ended.
server_folder=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
wineserver_pid() {
    local p
    for p in $(pgrep wineserver); do
        case "$(readlink "/proc/$p/cwd" 2>/dev/null)" in
        */"$server_folder") echo "$p" ;;
        esac
    done
}

# Waits until the wineserver holds no file of the work folder open. A
# killed program's handles are closed once the wineserver has seen it die,
# and a rename that it asked for before is done (or dropped) by then: only
# then does the output's name hold what it will hold.
settle() {
    local pid
    pid=$(wineserver_pid)
    [ -n "$pid" ] || return 0
    for _ in $(seq 6000); do
        ls -l "/proc/$pid/fd" 2>/dev/null | grep -qF -- "$work/" || return 0
        sleep 0.01
    done
    fail "the wineserver still holds files of the test open:" \
        "$(ls -l "/proc/$pid/fd" 2>/dev/null | grep -F -- "$work/" | sed 's/.*-> //' | tr '\n' ' ')"
}

# A fresh old output under the name, and a hard link to it that must keep
# its bytes: the job may replace the name, never write the old file.
put_old_output() {
    settle
    rm -f "$1" "$old_link"
    printf '%s' "$old_text" > "$1" && ln "$1" "$old_link" &&
        [ "$(sum "$1")" = "$old_sum" ] || { fail "could not put an old output at $1"; return 1; }
}

# What a file holds, for a failure message: size and first bytes.
describe() {
    if [ -f "$1" ]; then
        printf '%s bytes, first bytes %s' "$(stat -c %s "$1")" \
            "$(head -c 16 "$1" | od -An -tx1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')"
    else
        printf 'no file'
    fi
}

# The temporary files in the output's folder and its ancestors below the
# work folder, with their sizes.
temporaries_beside() {
    find "$files" -name 'tav*.tmp' -printf '%P (%s bytes) ' 2>/dev/null
}

# The verdict of one run, once its process is gone: the name, read once,
# holds the old file or the whole new one; the old file kept its bytes.
judge() {
    local label=$1 output=$2 whole=$3 left
    settle
    if cat "$output" > "$snapshot" 2>/dev/null; then
        left=$(sum "$snapshot")
    else
        left=unreadable
        rm -f "$snapshot"
    fi
    if [ "$left" != "$whole" ] && [ "$left" != "$old_sum" ]; then
        fail "$label: the output's name holds neither the old file nor the whole new one:" \
            "it held $(describe "$snapshot") (the whole new one has $whole_size bytes);" \
            "it holds now $(describe "$output"); temporary files: $(temporaries_beside)"
    fi
    if [ "$(sum "$old_link")" != "$old_sum" ]; then
        fail "$label: the old output was written in place: it holds $(describe "$old_link")"
    fi
}

# Kills the program's process, when it is still this shell's child: a
# process that ended is reaped at once, and its pid may then belong to any
# other process on the machine.
kill_program() {
    local pid=$1 stat=
    read -r stat 2>/dev/null < "/proc/$pid/stat"
    # The fields after the command's name: state, parent.
    set -- ${stat##*) }
    if [ "${2:-}" = "$$" ]; then
        kill -9 "$pid" 2>/dev/null
    fi
    wait "$pid" 2>/dev/null
}

# Starts the program in the background; its pid, that of the Windows
# program's own process (wine-exec and wine exec it), is in $!.
start_tavrix() {
    cd "$(dirname "$exe")" && exec "$wine_exec" "$(basename "$exe")" "$@" >/dev/null 2>&1
}

now_ms() { date +%s%3N; }

# The temporary files below the work folder, by the shell's own globbing:
# the loop that waits for one forks nothing, so that it sees the file
# within the apply's few milliseconds of work even on a busy machine.
shopt -s globstar nullglob
count_temporaries() {
    local found=("$files"/**/tav*.tmp)
    temporaries=${#found[@]}
}
temporary_count() {
    count_temporaries
    echo "$temporaries"
}

# One job: switch, the two Windows paths, the output's Unix path.
interrupt_job() {
    local switch=$1 first=$2 second=$3 output=$4 whole whole_size started took delay pid left before
    before=$(temporary_count)
    # A first run warms the prefix and the file cache; the second, timed,
    # is what the killed runs are spread over.
    put_old_output "$output" || return
    (start_tavrix "$switch" "$first" "$second")
    put_old_output "$output" || return
    started=$(now_ms)
    (start_tavrix "$switch" "$first" "$second")
    [ $? -eq 0 ] || { fail "$switch: a run left alone failed"; return; }
    took=$(($(now_ms) - started))
    whole=$(sum "$output")
    whole_size=$(stat -c %s "$output")
    echo "$switch: a whole run takes $took ms"
    judge "$switch left alone" "$output" "$whole"
    for percent in 0 5 10 20 30 40 50 60 70 80 90 95 100 110 130; do
        put_old_output "$output" || return
        delay=$((took * percent / 100))
        start_tavrix "$switch" "$first" "$second" &
        pid=$!
        sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
        kill_program "$pid"
        judge "$switch killed after $delay ms" "$output" "$whole"
    done
    # Kills that land at work, whatever the machine's load did to the
    # timing: as soon as the run's temporary file has appeared. A run killed
    # so (by the signal: it had not ended) that left the old file under the
    # name was surely at work; up to 5 tries.
    local count try status caught=0
    for try in 1 2 3 4 5; do
        [ "$caught" -eq 0 ] || break
        put_old_output "$output" || return
        count=$(temporary_count)
        start_tavrix "$switch" "$first" "$second" &
        pid=$!
        temporaries=$count
        while [ "$temporaries" -le "$count" ] && kill -0 "$pid" 2>/dev/null; do
            count_temporaries
        done
        kill_program "$pid"
        status=$?
        judge "$switch killed once its temporary file appeared (try $try)" "$output" "$whole"
        if [ "$temporaries" -gt "$count" ] && [ "$status" -eq 137 ] &&
            [ "$(sum "$output")" = "$old_sum" ]; then
            caught=1
        fi
    done
    # A last run left alone, beside whatever temporary files the killed
    # ones left, still writes the whole output.
    put_old_output "$output" || return
    (start_tavrix "$switch" "$first" "$second") || fail "$switch: the run after the kills failed"
    [ "$(sum "$output")" = "$whole" ] || fail "$switch: the run after the kills wrote another output"
    judge "$switch left alone after the kills" "$output" "$whole"
    left=$(($(temporary_count) - before))
    echo "$switch: $left temporary files left by killed runs"
    [ "$caught" -eq 1 ] || fail "$switch: no kill landed while the job was at work"
}

interrupt_job /c "$win_files\\orig.bin" "$win_files\\game.bin" "$files/game.ips"
cp "$files/game.ips" "$files/fix.ips"
interrupt_job /a "$win_files\\fix.ips" "$win_files\\target.bin" "$files/fix.bin"

# The same apply in a folder whose Windows path has 248 bytes or more, where
# no temporary name fits beside the output: it must still never be written
# in place.
deep="$files"
while [ $((2 + ${#deep})) -lt 248 ]; do
    room=$((248 - 2 - ${#deep} - 1))
    [ "$room" -gt 50 ] && room=50
    deep="$deep/$(printf 'd%.0s' $(seq "$room"))"
done
mkdir -p "$deep"
cp "$files/fix.ips" "$deep/fix.ips"
win_deep="Z:${deep//\//\\}"
interrupt_job /a "$win_deep\\fix.ips" "$win_files\\target.bin" "$deep/fix.bin"

if [ "$failures" -eq 0 ]; then
    echo "interrupted runs: the output's name always held the old or the whole new file"
fi
[ "$failures" -eq 0 ]
