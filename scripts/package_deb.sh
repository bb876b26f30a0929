#!/usr/bin/env bash
# Builds the Debian package of the native tavrix and puts it, and nothing
# else, into OUTDIR: scripts/package_deb.sh OUTDIR. Configures and builds
# the native tree first when it is not built (build/native, or
# $TAVRIX_BUILD_ROOT/native, or the tree named by TAVRIX_NATIVE_BUILD_DIR).
# Two runs on one commit give the same bytes: file times are the last
# commit's (SOURCE_DATE_EPOCH, when not set already).
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: scripts/package_deb.sh OUTDIR" >&2
    exit 2
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
native=${TAVRIX_NATIVE_BUILD_DIR:-${TAVRIX_BUILD_ROOT:-$root/build}/native}
outdir=$1

if [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$native" -j"$(nproc)" --target tavrix tavrix_man_page tavrix_changelog >/dev/null

# One date for every file time in the package, the last commit's (as the
# release's), so that two runs on one commit give the same package.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)
fi
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    export SOURCE_DATE_EPOCH
fi

# CPack leaves its staging tree beside the package; only the package leaves
# this temporary folder.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! (cd "$native" && cpack -G DEB -B "$work") >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    exit 1
fi
mkdir -p "$outdir"
packages=("$work"/*.deb)
if [ ! -f "${packages[0]}" ]; then
    echo "package_deb: CPack made no .deb" >&2
    exit 1
fi
cp "${packages[@]}" "$outdir"/
echo "${packages[@]##*/}"
