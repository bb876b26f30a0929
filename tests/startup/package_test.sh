#!/usr/bin/env bash
# The Debian package: scripts/package_deb.sh puts only the .deb into its
# folder; its control fields and contents; installed with dpkg into a fresh,
# empty root, the program there runs. The fresh root holds no package
# database entries for the C library the program needs (the host's libc
# serves it), so that one dependency is forced; nothing else is.
# Usage: package_test.sh SOURCE_DIR BUILD_DIR VERSION_LABEL
set -euo pipefail
source_dir=$1
build=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

TAVRIX_NATIVE_BUILD_DIR=$build bash "$source_dir/scripts/package_deb.sh" "$work/out" >/dev/null
arch=$(dpkg --print-architecture)
listing=$(ls -A "$work/out")
[ "$listing" = "tavrix_${version}_${arch}.deb" ] || fail "package folder holds: $listing"
deb="$work/out/tavrix_${version}_${arch}.deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tavrix ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[[ "$(field Maintainer)" =~ ^.+\ \<.+@.+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[[ "$(field Description)" == "create and apply IPS binary patches"* ]] ||
    fail "Description: $(field Description)"
[[ "$(field Depends)" == *libc6* ]] || fail "Depends: $(field Depends)"

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $6}' | sort | tr '\n' ' ')
[ "$files" = "-rw-r--r-- ./usr/share/man/man1/tavrix.1.gz -rwxr-xr-x ./usr/bin/tavrix " ] ||
    fail "package files: $files"

root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
# dpkg looks for ldconfig and start-stop-daemon on the PATH.
export PATH="$PATH:/usr/sbin:/sbin"
force=--force-depends
[ "$(id -u)" -eq 0 ] || force="$force,not-root"
dpkg --root="$root" --log=/dev/null "$force" -i "$deb" >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status} ${Version}' tavrix)" = \
    "install ok installed $version" ] || fail "not recorded as installed"
[ "$("$root/usr/bin/tavrix" --version)" = "tavrix $version" ] || fail "installed tavrix --version"
MANPATH="$root/usr/share/man" man -w tavrix >/dev/null 2>&1 || fail "man tavrix finds no page"
echo "package: ok"
