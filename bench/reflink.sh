#!/usr/bin/env bash
# The copy rows of bench/run.sh on a file system that shares blocks: an XFS
# image with reflink (a 6 GiB sparse file in bench/out/), mounted on a loop
# device in a mount namespace of this script's own, so that the machine's
# mounts stay as they are. Needs root and mkfs.xfs (Debian: xfsprogs), which
# only this measurement uses. Arguments and environment as for run.sh
# (default: BENCH_NO_WINE=1 and the workload five_edits_1g, the copy rows).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${BENCH_OUT:-$root/bench/out}
image=$out/reflink-xfs.img
mount_point=$out/reflink-mnt

if [ "${1:-}" != --inside ]; then
    command -v mkfs.xfs >/dev/null || { echo "reflink.sh: needs mkfs.xfs (xfsprogs)" >&2; exit 1; }
    mkdir -p "$out" "$mount_point"
    rm -f "$image"
    truncate -s 6G "$image"
    mkfs.xfs -q -m reflink=1 "$image"
    exec unshare -m bash "${BASH_SOURCE[0]}" --inside "$@"
fi
shift

device=$(losetup -f --show "$image")
finish() {
    umount "$mount_point" 2>/dev/null || true
    losetup -d "$device"
    rm -f "$image"
}
trap finish EXIT
mount "$device" "$mount_point"
echo "reflink.sh: $(findmnt -n -o FSTYPE,OPTIONS "$mount_point") on $device" >&2
[ $# -gt 0 ] || set -- five_edits_1g
BENCH_NO_WINE=${BENCH_NO_WINE:-1} BENCH_REFLINK_DIR=$mount_point bash "$root/bench/run.sh" "$@"
