#!/usr/bin/env bash
# The window on a real full disk: a small tmpfs, mounted here, holds the
# modified file and the patch; the window's jobs write their outputs there
# and fail, and each result box must say why in the system's words.
#   full_disk_window_wine.sh TEMPLATE PREFIX MAIN_WINDOW_TEST_EXE
# The test program reaches the disk through Wine's drive Z: and is told its
# folder in TAVRIX_FULL_DISK_FOLDER. Exit code 77 (skipped) when no tmpfs can
# be mounted here (not root).
set -u
template=$1
prefix=$2
program=$3
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../support/small_tmpfs.sh
source "$root/tests/support/small_tmpfs.sh"

work=$(mktemp -d /tmp/tavrix-full-disk-window-XXXXXX)
disk=$work/disk
cleanup() {
    mountpoint -q "$disk" && umount "$disk"
    rm -rf "$work"
}
trap cleanup EXIT

mount_small_tmpfs "$disk"
head -c 524288 /dev/urandom > "$disk/game.smc"
# The rest of the disk filled but for 96 KiB.
free_kib=$(df --output=avail -k "$disk" | tail -n 1)
head -c $(((free_kib - 96) * 1024)) /dev/zero > "$disk/filler"

export TAVRIX_FULL_DISK_FOLDER=$disk
output=$(bash "$root/tests/release/in_fresh_prefix.sh" "$template" "$prefix" "$program" \
    --gtest_filter='long_job_test.full_disk_*' 2>&1)
code=$?
echo "$output"
# A run that skipped the case (it did not see the disk) proves nothing.
if [ "$code" -eq 0 ] && ! grep -q '^\[       OK \] long_job_test.full_disk_' <<<"$output"; then
    echo "FAIL: the full-disk case did not run"
    code=1
fi
exit "$code"
