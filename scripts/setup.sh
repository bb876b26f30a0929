#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian machine:
# the MinGW-w64 i686 cross compiler, Wine (32-bit), Xvfb, the Japanese
# locale and font, GoogleTest sources and the native tools. Safe to run again.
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

PACKAGES=(
    cmake make g++ clang libclang-rt-14-dev
    googletest libgtest-dev libbenchmark-dev
    g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
    wine wine32:i386 xvfb xauth x11-utils xdotool imagemagick
    locales fonts-vlgothic fonts-liberation fonts-wine
    time python3
    nsis zip unzip
    dpkg-dev groff-base man-db lintian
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

# Code page 932 under Wine needs the ja_JP.UTF-8 locale.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
    sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen
fi
