#!/usr/bin/env bash
# Builds everything a user downloads into build/release/ (TAVRIX_BUILD_ROOT
# moves build/ elsewhere), from clean build trees of both editions:
#   tavrix-VERSION-en-setup.exe  tavrix-VERSION-ja-setup.exe   installers (NSIS)
#   tavrix-VERSION-en.zip        tavrix-VERSION-ja.zip         portable archives
#   the Debian package, when scripts/package_deb.sh is there
#   SHA256SUMS                   the sums of all of them
# Two runs on one commit, in any folders, give the same .exe and .zip bytes.
# TAVRIX_RELEASE_DEB=0 leaves the Debian package out.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${TAVRIX_BUILD_ROOT:-$root/build}
jobs=${TAVRIX_JOBS:-$(nproc)}
release_dir=$out/release

# The same bytes from any environment, a bare one included: one locale for
# every tool's sorting and messages, one time zone for file times, and one
# umask for the modes of what the packages hold (the Debian package keeps
# its folders' modes).
export LC_ALL=C.UTF-8 TZ=UTC
unset LANGUAGE
umask 022

# One date for every file time in the archives: the last commit's.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)
fi
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    export SOURCE_DATE_EPOCH
fi

rm -rf "$release_dir"
mkdir -p "$release_dir"
for edition in en ja; do
    tree=$out/release-build/windows-$edition
    rm -rf "$tree"
    cmake -S "$root" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DTAVRIX_TESTS=OFF \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" \
        -DTAVRIX_EDITION="$edition" >/dev/null
    cmake --build "$tree" -j"$jobs" >/dev/null
    cp "$tree"/tavrix-*-"$edition"-setup.exe "$tree"/tavrix-*-"$edition".zip "$release_dir/"
done

if [ -f "$root/scripts/package_deb.sh" ] && [ "${TAVRIX_RELEASE_DEB:-1}" != 0 ]; then
    bash "$root/scripts/package_deb.sh" "$release_dir"
fi

(cd "$release_dir" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' |
    LC_ALL=C sort | xargs sha256sum >SHA256SUMS)
echo "release files in ${release_dir}:"
(cd "$release_dir" && ls -1)
