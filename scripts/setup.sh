#!/usr/bin/env bash
# Installs everything the build, the packaging and the tests need on a
# Debian machine: the MinGW-w64 i686 cross compiler, Wine (32-bit), Xvfb,
# the locales the tests name and the Japanese font, GoogleTest sources and
# every other program the scripts and tests call. Safe to run again.
set -euo pipefail

need_root() {
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            exec sudo -E bash "$0" "$@"
        fi
        echo "setup: run as root (or install sudo)" >&2
        exit 1
    fi
}
need_root "$@"

export DEBIAN_FRONTEND=noninteractive
# dpkg and locale-gen live in the system folders, which a bare environment's
# PATH may lack.
PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin

PACKAGES=(
    cmake make g++ clang libclang-rt-14-dev
    googletest libgtest-dev libbenchmark-dev
    g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
    wine wine32:i386 xvfb xauth x11-utils xdotool imagemagick
    locales fonts-vlgothic fonts-liberation fonts-wine
    time python3
    nsis zip unzip
    dpkg-dev groff-base man-db lintian
    # The native program's checksums: CRC32 from zlib, MD5 and SHA-1 from
    # OpenSSL's libcrypto.
    zlib1g-dev libssl-dev
    # The Windows checking core's CRC32: zlib for MinGW, linked statically
    # (MD5 and SHA-1 come from the system's CNG at run time).
    libz-mingw-w64-dev
    # CPack's DEB generator asks file what each packed file is; the release
    # and its reproducibility check take the commit's date from git; the
    # full-disk test mounts a small tmpfs.
    file git mount
    # The native outputs on the disks people patch on, mounted from small
    # images on loop devices: exFAT through FUSE (exfat-fuse, mkfs.exfat
    # from exfatprogs) and NTFS through ntfs-3g (mkntfs). Both need a FUSE
    # package at run time (ntfs-3g fuse3, exfat-fuse fuse or fuse3), named
    # so that apt does not choose.
    exfat-fuse exfatprogs ntfs-3g fuse3
    # An output keeps the old file's ACL (libacl); the tests set and read
    # ACLs with setfacl and getfacl, and kill jobs at the calls of their
    # commit with strace.
    libacl1-dev acl strace
)

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    missing=(update)
fi
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${PACKAGES[@]}"
fi

# The locales the Windows tests run in: code page 932 needs ja_JP.UTF-8,
# code page 1252 en_US.UTF-8 (C.UTF-8, the default of the test runs, comes
# with libc).
wanted_locales=(ja_JP en_US)
generate=0
for name in "${wanted_locales[@]}"; do
    if ! locale -a 2>/dev/null | grep -qi "^$name\.utf-\?8\$"; then
        sed -i "s/^# *\($name.UTF-8 UTF-8\)/\1/" /etc/locale.gen
        grep -q "^$name.UTF-8 UTF-8" /etc/locale.gen || echo "$name.UTF-8 UTF-8" >> /etc/locale.gen
        generate=1
    fi
done
if [ "$generate" -eq 1 ]; then
    locale-gen
fi
