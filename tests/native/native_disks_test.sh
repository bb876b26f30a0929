#!/usr/bin/env bash
# The native program's jobs on the disks people patch on, each one real and
# mounted here: the ordinary folder (ext4 on most machines), a small tmpfs,
# and, from images of a few MiB on loop devices, exFAT through FUSE
# (exfat-fuse, as Linux desktops mount SD cards and USB sticks: no exclusive
# rename and no hard links), NTFS through ntfs-3g (hard links, but no
# exclusive rename), and the kernel's own exFAT where the kernel has one.
# On each, every job works and an output appears whole or not at all: a
# create and an apply onto the derived free name, over an old output with
# -f and -o, onto a free name with -n, the refusals of an existing name, a
# damaged patch, and a file or a folder that appears under a free name while
# the job runs (the job is held at its first progress line, held_job.py):
# the bytes are compared with the expected ones, the exit codes and lines
# with the program's own, and nothing is ever left beside the outputs. Last,
# a job killed with SIGKILL while held leaves the old output or a free name
# as it was, and nothing beside them on a disk that makes unnamed files
# (O_TMPFILE), at most its one named temporary file on the others.
#
# Usage: native_disks_test.sh PROGRAM
# Exit code 0 when every disk passed; 1 on a failure; 77 (skipped) when a
# disk could not be mounted here (not root, no /dev/fuse, no free loop
# device, a tool missing), which it says, after the disks it could run. A
# machine that is to run them all (CI=true) fails instead of skipping.
set -uo pipefail
program=$(realpath "$1")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../support/small_tmpfs.sh
source "$here/../support/small_tmpfs.sh"
held_job=$here/held_job.py
PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin

work=$(mktemp -d -t tavrix-disks.XXXXXX) || exit 1
mounts=()
loops=()
cleanup() {
    local dir dev
    for dir in "${mounts[@]}"; do
        umount "$dir" 2>/dev/null || umount -l "$dir" 2>/dev/null
    done
    for dev in "${loops[@]}"; do
        losetup -d "$dev" 2>/dev/null
    done
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

failures=0
not_mounted=()
disk=
fail() {
    echo "FAIL [$disk] $*"
    failures=$((failures + 1))
}
# Told at the end, after the disks that ran.
cannot() {
    not_mounted+=("$1: $2")
}

# The inputs and what the jobs must make of them, outside every disk.
expected=$work/expected
mkdir "$expected"
head -c 4096 /dev/zero | tr '\0' a > "$expected/orig.smc"
cp "$expected/orig.smc" "$expected/game.smc"
printf XY | dd of="$expected/game.smc" bs=1 seek=16 conv=notrunc status=none
printf Z | dd of="$expected/game.smc" bs=1 seek=4000 conv=notrunc status=none
printf 'PATCH\x00\x00\x10\x00\x02XY\x00\x0f\xa0\x00\x01ZEOF' > "$expected/game.ips"
printf 'PATCH\x00\x00\x10\x00\x02XY' > "$expected/bad.ips"
printf 'newcomer\n' > "$expected/newcomer"

# run CODE OUT ERR PROGRAM-ARGUMENTS...: runs the program in the disk's
# folder and checks its exit code and both streams (each a whole line, or
# "" for nothing).
run() {
    local code=$1 out=$2 err=$3 got
    shift 3
    (cd "$dir" && "$program" "$@") >"$work/out" 2>"$work/err"
    got=$?
    check_result "$code" "$out" "$err" "$got" "$*"
}

# held CODE OUT ERR WHAT NAME PROGRAM-ARGUMENTS...: the same, with a file
# (WHAT file) or a folder (WHAT folder) made under NAME while the job is
# held between its temporary file and its commit.
held() {
    local code=$1 out=$2 err=$3 what=$4 name=$5 got
    shift 5
    (cd "$dir" && python3 "$held_job" "$dir" "$what" "$name" "$program" "$@") \
        >"$work/out" 2>"$work/err"
    got=$?
    check_result "$code" "$out" "$err" "$got" "$* ($what $name appears)"
}

check_result() {
    local code=$1 out=$2 err=$3 got=$4 label=$5
    [ "$got" = "$code" ] || fail "$label: exit code $got, expected $code"
    [ "$(cat "$work/out")" = "$out" ] ||
        fail "$label: standard output '$(cat "$work/out")', expected '$out'"
    [ "$(cat "$work/err")" = "$err" ] ||
        fail "$label: standard error '$(cat "$work/err")', expected '$err'"
    left_beside "$label"
}

# Fails when a temporary file of a job is left in the disk's folder.
left_beside() {
    local left
    left=$(cd "$dir" && compgen -G '.tavrix-*')
    [ -z "$left" ] || fail "$1: left beside the outputs: $left"
}

# same NAME EXPECTED: the file NAME in the disk's folder holds the bytes of
# EXPECTED (a file of $expected).
same() {
    cmp -s "$dir/$1" "$expected/$2" || fail "$1 does not hold the bytes of $2 ($3)"
}

# names EXPECTED...: the disk's folder holds exactly these names.
names() {
    local want got
    want=$(printf '%s\n' "$@" | sort)
    got=$(ls -A "$dir" | sort)
    [ "$got" = "$want" ] || fail "the folder holds $(echo $got), expected $(echo $want)"
}

# Every job on the disk mounted (or made) at $1, in a folder of its own.
run_jobs() {
    disk=$2
    dir=$1/jobs
    mkdir "$dir" || { fail "cannot make a folder on it"; return; }
    cp "$expected/orig.smc" "$expected/game.smc" "$expected/bad.ips" "$dir/" ||
        { fail "cannot write the inputs"; return; }
    local links=no unnamed=no
    if ln "$dir/orig.smc" "$dir/link-probe" 2>/dev/null; then
        links=yes
        rm -f "$dir/link-probe"
    fi
    # Whether the disk makes files without a name (O_TMPFILE), which the
    # job's temporary file then is.
    local probe='import os, sys; os.close(os.open(sys.argv[1], os.O_TMPFILE | os.O_RDWR, 0o600))'
    if python3 -c "$probe" "$dir" 2>/dev/null; then
        unnamed=yes
    fi
    echo "== $disk ($(stat -f -c %T "$1"), hard links: $links, unnamed files: $unnamed)"

    # Create onto the derived name, which is free, then refused without -f,
    # then over the old patch with -f.
    run 0 "IPS file game.ips was created." "" create orig.smc game.smc
    same game.ips game.ips "create onto a free name"
    run 1 "" "tavrix: game.ips exists; use -f to replace it or -o to name another file" \
        create orig.smc game.smc
    same game.ips game.ips "refused without -f"
    printf 'old patch' > "$dir/game.ips"
    run 0 "IPS file game.ips was created." "" create -f orig.smc game.smc
    same game.ips game.ips "create -f over an old patch"
    # -n onto a free name, then refused.
    run 0 "IPS file new.ips was created." "" create -n -o new.ips orig.smc game.smc
    same new.ips game.ips "create -n"
    printf 'old patch' > "$dir/new.ips"
    run 1 "" "tavrix: new.ips already exists. Not replaced (--no-clobber)." \
        create -n -o new.ips orig.smc game.smc
    [ "$(cat "$dir/new.ips")" = "old patch" ] || fail "create -n replaced an existing file"

    # Apply onto the derived name (the patch's, with the target's
    # extension), over an old copy with -o, refused with -n.
    cp "$expected/game.ips" "$dir/fix.ips"
    run 0 "fix.smc was patched successfully." "" apply fix.ips orig.smc
    same fix.smc game.smc "apply onto a free name"
    printf 'old copy' > "$dir/copy.smc"
    run 0 "copy.smc was patched successfully." "" apply -o copy.smc fix.ips orig.smc
    same copy.smc game.smc "apply -o over an old copy"
    run 1 "" "tavrix: fix.smc already exists. Not replaced (--no-clobber)." \
        apply -n -o fix.smc fix.ips orig.smc
    same fix.smc game.smc "apply -n refused"

    # A job that fails leaves the old output whole, and a second hard link
    # to it (where the disk has them) keeps the old bytes after a commit.
    printf 'old copy' > "$dir/copy.smc"
    run 1 "" "tavrix: bad.ips: EOF not found." apply -o copy.smc bad.ips orig.smc
    [ "$(cat "$dir/copy.smc")" = "old copy" ] || fail "a damaged patch changed the old copy"
    if [ "$links" = yes ]; then
        ln "$dir/copy.smc" "$dir/second-name"
        run 0 "" "" apply -q -o copy.smc fix.ips orig.smc
        same copy.smc game.smc "apply over a file of two names"
        [ "$(cat "$dir/second-name")" = "old copy" ] || fail "the old file's other name changed"
        rm -f "$dir/second-name"
    fi
    names orig.smc game.smc bad.ips game.ips new.ips fix.ips fix.smc copy.smc

    # A file that appears under a name that was free when the job looked
    # is left alone; with -f it is replaced, as consented.
    rm -f "$dir/game.ips" "$dir/fix.smc"
    held 1 "" "tavrix: game.ips: appeared while the job ran; nothing replaced" file game.ips \
        create orig.smc game.smc
    same game.ips newcomer "a file appeared under the derived name"
    held 1 "" "tavrix: late.ips: appeared while the job ran; nothing replaced" file late.ips \
        create -n -o late.ips orig.smc game.smc
    same late.ips newcomer "a file appeared under the name of -n"
    held 1 "" "tavrix: fix.smc: appeared while the job ran; nothing replaced" file fix.smc \
        apply fix.ips orig.smc
    same fix.smc newcomer "a file appeared under the derived name of an apply"
    rm -f "$dir/game.ips"
    held 0 "IPS file game.ips was created." "" file game.ips create -f orig.smc game.smc
    same game.ips game.ips "a file appeared, replaced with -f"
    # A folder that appears there is never replaced nor filled.
    held 1 "" "tavrix: folder.ips: appeared while the job ran; nothing replaced" folder folder.ips \
        create -n -o folder.ips orig.smc game.smc
    [ -d "$dir/folder.ips" ] && [ -z "$(ls -A "$dir/folder.ips")" ] ||
        fail "the folder that appeared is not as it was"
    held 1 "" "tavrix: folder.smc: appeared while the job ran; nothing replaced" folder folder.smc \
        apply -o folder.smc -n fix.ips orig.smc
    [ -d "$dir/folder.smc" ] && [ -z "$(ls -A "$dir/folder.smc")" ] ||
        fail "the folder that appeared is not as it was"
    names orig.smc game.smc bad.ips game.ips new.ips fix.ips fix.smc copy.smc late.ips \
        folder.ips folder.smc

    # Killed (SIGKILL) while held at work, over an old copy and onto a free
    # name: the name holds what it held, and beside it nothing where the
    # temporary file had no name, else its one named temporary file.
    local name left
    printf 'old copy' > "$dir/copy.smc"
    for name in copy.smc killed.smc; do
        (cd "$dir" && python3 "$held_job" "$dir" kill - "$program" apply -o "$name" fix.ips \
            orig.smc) >/dev/null 2>&1
        left=$(cd "$dir" && compgen -G '.tavrix-*' | wc -l)
        if [ "$unnamed" = yes ] && [ "$left" -ne 0 ]; then
            fail "killed at work ($name): $left temporary files left, though it had no name"
        elif [ "$left" -gt 1 ]; then
            fail "killed at work ($name): $left temporary files left"
        fi
        rm -f "$dir"/.tavrix-*
    done
    [ "$(cat "$dir/copy.smc")" = "old copy" ] || fail "killed at work: the old copy changed"
    [ ! -e "$dir/killed.smc" ] || fail "killed at work: the free name was taken"
}

# mount_image LABEL KIND: makes an image of 8 MiB, formats it, attaches it to
# a free loop device and mounts it with KIND's driver at $work/LABEL, which
# it names in $mounted.
mount_image() {
    local label=$1 kind=$2 image=$work/$1.img dev
    mounted=$work/$label
    truncate -s 8M "$image"
    case $kind in
        exfat-fuse | kernel-exfat) mkfs.exfat "$image" >/dev/null 2>&1 ;;
        ntfs-3g) mkntfs -F -Q "$image" >/dev/null 2>&1 ;;
    esac || { cannot "$label" "formatting the image failed"; return 1; }
    dev=$(losetup -f --show "$image" 2>&1) ||
        { cannot "$label" "no free loop device ($dev)"; return 1; }
    loops+=("$dev")
    mkdir "$mounted"
    case $kind in
        exfat-fuse) mount.exfat-fuse "$dev" "$mounted" >/dev/null 2>&1 ;;
        ntfs-3g) ntfs-3g "$dev" "$mounted" >/dev/null 2>&1 ;;
        kernel-exfat) mount -t exfat "$dev" "$mounted" >/dev/null 2>&1 ;;
    esac || { cannot "$label" "mounting $dev with $kind failed"; return 1; }
    mounts+=("$mounted")
}

# The ordinary folder needs nothing.
mkdir "$work/folder"
run_jobs "$work/folder" "ordinary folder"

# The others need root, and the FUSE ones /dev/fuse and their tools.
if [ "$(id -u)" -ne 0 ]; then
    for label in tmpfs exfat-fuse ntfs-3g; do
        cannot "$label" "needs root (mount, losetup)"
    done
else
    if (mount_small_tmpfs "$work/tmpfs") >/dev/null; then
        mounts+=("$work/tmpfs")
        run_jobs "$work/tmpfs" tmpfs
    else
        cannot tmpfs "mount -t tmpfs failed"
    fi
    for kind in exfat-fuse ntfs-3g; do
        case $kind in
            exfat-fuse) tools="mkfs.exfat mount.exfat-fuse losetup python3" ;;
            ntfs-3g) tools="mkntfs ntfs-3g losetup python3" ;;
        esac
        missing=
        for tool in $tools; do
            command -v "$tool" >/dev/null || missing="$missing $tool"
        done
        if [ -n "$missing" ]; then
            cannot "$kind" "missing:$missing (scripts/setup.sh installs them)"
        elif [ ! -c /dev/fuse ]; then
            cannot "$kind" "no /dev/fuse"
        elif mount_image "$kind" "$kind"; then
            run_jobs "$mounted" "$kind"
        fi
    done
    # The kernel's exFAT only where the kernel has one: not every kernel
    # does, and its absence is no failure of the machine.
    if grep -qw exfat /proc/filesystems ||
        [ -n "$(find "/lib/modules/$(uname -r)" -name 'exfat.ko*' 2>/dev/null)" ]; then
        if mount_image kernel-exfat kernel-exfat; then
            run_jobs "$mounted" "kernel exFAT"
        fi
    else
        echo "(the kernel has no exFAT of its own here: that disk is left out)"
    fi
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures failures"
    exit 1
fi
if [ ${#not_mounted[@]} -gt 0 ]; then
    printf 'not run on %s\n' "${not_mounted[@]}"
    if [ "${CI:-}" = true ]; then
        echo "CI=true: every disk must run here"
        exit 1
    fi
    exit 77
fi
echo "every job passed on every disk"
