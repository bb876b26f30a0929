#!/usr/bin/env bash
# A killed tavrix.exe under Wine: a large create and a large apply, each
# over an old output (the apply also in a folder too long for a temporary
# name beside it), are killed (kill -9 of the program's process) at many
# moments, from its start to after its end. Every time, the output's name
# must hold the old file or the whole new one, byte for byte. A temporary
# file that a killed run leaves behind is left there, so that every later
# run shows it is not disturbed by one; each job must have been killed at
# work at least once, which such a file shows.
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

# Starts the program in the background; its pid, that of the Windows
# program's own process (wine-exec and wine exec it), is in $!.
start_tavrix() {
    cd "$(dirname "$exe")" && exec "$wine_exec" "$(basename "$exe")" "$@" >/dev/null 2>&1
}

now_ms() { date +%s%3N; }

# One job: switch, the two Windows paths, the output's Unix path.
temporary_count() { find "$files" -name 'tav*.tmp' | wc -l; }

interrupt_job() {
    local switch=$1 first=$2 second=$3 output=$4 whole started took delay pid left before
    before=$(temporary_count)
    # A first run warms the prefix and the file cache; the second, timed,
    # is what the killed runs are measured against.
    printf 'old output' > "$output"
    (start_tavrix "$switch" "$first" "$second")
    printf 'old output' > "$output"
    started=$(now_ms)
    (start_tavrix "$switch" "$first" "$second")
    [ $? -eq 0 ] || { fail "$switch: a run left alone failed"; return; }
    took=$(($(now_ms) - started))
    whole=$(sum "$output")
    echo "$switch: a whole run takes $took ms"
    for percent in 0 5 10 20 30 40 50 60 70 80 90 95 100 110 130; do
        printf 'old output' > "$output"
        delay=$((took * percent / 100))
        start_tavrix "$switch" "$first" "$second" &
        pid=$!
        sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        left=$(sum "$output")
        if [ "$left" != "$whole" ] && [ "$(cat "$output" 2>/dev/null)" != "old output" ]; then
            fail "$switch killed after $delay ms: the output's name holds neither file ($(stat -c %s "$output" 2>/dev/null || echo no) bytes)"
        fi
    done
    # Kills that surely land at work, whatever the machine's load did to
    # the timing: once the run's temporary file has appeared.
    for percent in 0 20 50; do
        printf 'old output' > "$output"
        local count
        count=$(temporary_count)
        delay=$((took * percent / 100))
        start_tavrix "$switch" "$first" "$second" &
        pid=$!
        for _ in $(seq 2000); do
            [ "$(temporary_count)" -gt "$count" ] && break
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.005
        done
        sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        left=$(sum "$output")
        if [ "$left" != "$whole" ] && [ "$(cat "$output" 2>/dev/null)" != "old output" ]; then
            fail "$switch killed $delay ms after its temporary file appeared: the output's name holds neither file"
        fi
    done
    # A last run left alone, beside whatever temporary files the killed
    # ones left, still writes the whole output.
    printf 'old output' > "$output"
    (start_tavrix "$switch" "$first" "$second") || fail "$switch: the run after the kills failed"
    [ "$(sum "$output")" = "$whole" ] || fail "$switch: the run after the kills wrote another output"
    left=$(($(temporary_count) - before))
    echo "$switch: $left temporary files left by killed runs"
    # Killed mid-work at least once, or the moments missed the job's work.
    [ "$left" -gt 0 ] || fail "$switch: no kill landed while the job was at work"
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
