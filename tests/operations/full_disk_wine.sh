#!/usr/bin/env bash
# A real full disk under Wine: a small tmpfs, mounted here and given to the
# test prefix as a drive letter, fills part-way while tavrix.exe writes its
# output there. Each run must end with exit code 1, leave no partial output
# and no temporary file, keep every input as it was, and keep an old file of
# the output's name as it was: its bytes, its read-only state and a second
# hard link to it.
#   full_disk_wine.sh TAVRIX_EXE
# Exit code 77 (skipped) when no tmpfs can be mounted here (not root).
set -u
exe=$1
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../support/small_tmpfs.sh
source "$root/tests/support/small_tmpfs.sh"
wine_exec=$root/scripts/wine-exec
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"

work=$(mktemp -d /tmp/tavrix-full-disk-XXXXXX)
disk=$work/disk
letter=
cleanup() {
    chattr -i "$work/no room" 2>/dev/null
    [ -n "$letter" ] && rm -f "$WINEPREFIX/dosdevices/$letter:"
    mountpoint -q "$disk" && umount "$disk"
    rm -rf "$work"
}
trap cleanup EXIT

mount_small_tmpfs "$disk"
for l in t u v w x y; do
    if [ ! -e "$WINEPREFIX/dosdevices/$l:" ] && [ ! -L "$WINEPREFIX/dosdevices/$l:" ]; then
        letter=$l
        ln -s "$disk" "$WINEPREFIX/dosdevices/$l:"
        break
    fi
done
if [ -z "$letter" ]; then
    echo "skipped: no free drive letter in the prefix"
    exit 77
fi
drive=${letter^^}:

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Paths with a space, so that wine quotes them on the program's command line.
inputs="$work/in put"
mkdir -p "$inputs" "$disk/my roms"
win_inputs="Z:${inputs//\//\\}"
win_roms="$drive\\my roms"

# Fills the disk until free KiB are left.
fill_to() {
    rm -f "$disk/filler"
    local free_kib
    free_kib=$(df --output=avail -k "$disk" | tail -n 1)
    head -c $(((free_kib - $1) * 1024)) /dev/zero > "$disk/filler"
}

run_tavrix() {
    (cd "$(dirname "$exe")" && "$wine_exec" "$(basename "$exe")" "$@" >/dev/null 2>&1)
}

sum() { sha256sum "$@" | cut -c1-64; }

# One run onto the full disk: switch, the two Windows paths, the Unix path
# of the output, a label, then the Unix paths of the inputs. It must fail
# with exit code 1, leave under the output's name what was there before (an
# old output, with its hard link "link" beside it, or nothing), leave no
# temporary file and keep every input as it was.
expect_clean_failure() {
    local switch=$1 first=$2 second=$3 output=$4 label=$5 code before old_state
    shift 5
    before=$(sum "$@")
    old_state=$(state_of "$output")
    run_tavrix "$switch" "$first" "$second"
    code=$?
    [ "$code" -eq 1 ] || fail "$label: exit code $code"
    [ "$old_state" = "$(state_of "$output")" ] ||
        fail "$label: the output's name holds '$(state_of "$output")', not '$old_state'"
    [ -z "$(find "$(dirname "$output")" -name 'tav*.tmp')" ] ||
        fail "$label: a temporary file was left behind"
    [ "$before" = "$(sum "$@")" ] || fail "$label: an input changed"
}

# What a name holds: nothing, or its bytes' sum, its mode and, when it has
# one, the sum of its hard link "link" beside it.
state_of() {
    [ -e "$1" ] || { echo none; return; }
    local link
    link=$(dirname "$1")/link
    echo "$(sum "$1") $(stat -c '%a %h' "$1") $([ -e "$link" ] && sum "$link")"
}

# An old output with a second hard link; read-only when asked.
make_old_output() {
    rm -f "$1" "$(dirname "$1")/link"
    printf 'PATCH\0\0\0\0\1!EOF' > "$1"
    ln "$1" "$(dirname "$1")/link"
    [ "${2:-}" = read-only ] && chmod a-w "$1"
    return 0
}

remove_old_output() {
    chmod u+w "$1" 2>/dev/null
    rm -f "$1" "$(dirname "$1")/link"
}

# 1. Create: a patch larger than the free space, over an old patch that the
#    run may replace, and with no old patch.
head -c 262144 /dev/urandom > "$inputs/orig.bin"
head -c 262144 /dev/urandom > "$disk/my roms/game.smc"
for old in yes no; do
    remove_old_output "$disk/my roms/game.ips"
    [ "$old" = yes ] && make_old_output "$disk/my roms/game.ips"
    fill_to 96
    expect_clean_failure /c "$win_inputs\\orig.bin" "$win_roms\\game.smc" \
        "$disk/my roms/game.ips" "create onto a full disk (old patch: $old)" \
        "$inputs/orig.bin" "$disk/my roms/game.smc"
done
remove_old_output "$disk/my roms/game.ips"

# 2. Create that fails before it opens the patch (the unmodified file is a
#    folder): an old patch, writable or read-only, keeps its bytes and state.
mkdir -p "$inputs/folder"
for state in writable read-only; do
    printf 'PATCH\0\0\0\0\1!EOF' > "$disk/my roms/game.ips"
    [ "$state" = read-only ] && chmod a-w "$disk/my roms/game.ips"
    old=$(sum "$disk/my roms/game.ips")
    run_tavrix /c "$win_inputs\\folder" "$win_roms\\game.smc"
    code=$?
    [ "$code" -eq 1 ] || fail "create from a folder ($state old patch): exit code $code"
    [ "$old" = "$(sum "$disk/my roms/game.ips" 2>/dev/null)" ] ||
        fail "create from a folder lost or changed the $state old patch"
    if [ "$state" = read-only ] && [ -n "$(find "$disk/my roms/game.ips" -perm /222 2>/dev/null)" ]; then
        fail "the old patch lost its read-only state"
    fi
    chmod u+w "$disk/my roms/game.ips" 2>/dev/null
    rm -f "$disk/my roms/game.ips"
done

# 3. Apply: the copy fits, the patch grows it past the free space: run-length
#    records of 0xFFFF bytes each, 1 MiB in all, from offset 0x10000.
head -c 65536 /dev/urandom > "$inputs/game.smc"
{
    printf 'PATCH'
    for i in $(seq 1 16); do
        printf "\\x$(printf %02x $((i)))\\x00\\x00\\x00\\x00\\xff\\xff\\x5a"
    done
    printf 'EOF'
} > "$disk/my roms/fix.ips"
for old in read-only writable no; do
    remove_old_output "$disk/my roms/fix.smc"
    [ "$old" != no ] && make_old_output "$disk/my roms/fix.smc" "$old"
    fill_to 512
    expect_clean_failure /a "$win_roms\\fix.ips" "$win_inputs\\game.smc" \
        "$disk/my roms/fix.smc" "apply onto a full disk (old copy: $old)" \
        "$inputs/game.smc" "$disk/my roms/fix.ips"
done

# 4. Apply whose copy itself does not fit: no part of the copy is left.
head -c 3145728 /dev/urandom > "$inputs/big.smc"
for old in read-only no; do
    remove_old_output "$disk/my roms/fix.smc"
    [ "$old" != no ] && make_old_output "$disk/my roms/fix.smc" "$old"
    fill_to 512
    expect_clean_failure /a "$win_roms\\fix.ips" "$win_inputs\\big.smc" "$disk/my roms/fix.smc" \
        "apply with a copy that does not fit (old copy: $old)" "$inputs/big.smc"
done

# 5. A folder where no file can be created (immutable, which stops root
#    too), holding old outputs that could themselves be written: both jobs
#    fail, and the old outputs stay as they were.
locked="$work/no room"
mkdir -p "$locked"
win_locked="Z:${locked//\//\\}"
cp "$inputs/game.smc" "$locked/game.smc"
cp "$disk/my roms/fix.ips" "$locked/fix.ips"
make_old_output "$locked/game.ips"
printf 'old copy' > "$locked/fix.smc"
if chattr +i "$locked" 2>/dev/null; then
    expect_clean_failure /c "$win_inputs\\orig.bin" "$win_locked\\game.smc" "$locked/game.ips" \
        "create into a folder where nothing can be created" "$inputs/orig.bin" "$locked/game.smc"
    expect_clean_failure /a "$win_locked\\fix.ips" "$win_inputs\\game.smc" "$locked/fix.smc" \
        "apply into a folder where nothing can be created" "$inputs/game.smc" "$locked/fix.ips"
    chattr -i "$locked"
else
    echo "note: this file system cannot make a folder immutable; case 5 not run"
fi

if [ "$failures" -eq 0 ]; then
    echo "full disk: every run failed cleanly"
fi
[ "$failures" -eq 0 ]
