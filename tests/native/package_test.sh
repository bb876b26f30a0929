#!/usr/bin/env bash
# The Debian package: scripts/package_deb.sh puts only the .deb into its
# folder, and a second run gives the same bytes; its control fields and
# contents; lintian finds nothing to say about it, not even the
# informational tags that the hardening checks use; installed with dpkg
# into a fresh, empty root, the program there runs. The fresh root holds no package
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
# The C library, and the libraries of the checksums: zlib (CRC32) and
# OpenSSL's libcrypto (MD5, SHA-1).
for library in libc6 zlib1g libssl3; do
    [[ "$(field Depends)" == *"$library"* ]] || fail "Depends lacks $library: $(field Depends)"
done

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $6}' | sort | tr '\n' ' ')
expected="-rw-r--r-- ./usr/share/doc/tavrix/changelog.gz -rw-r--r-- ./usr/share/doc/tavrix/copyright"
expected="$expected -rw-r--r-- ./usr/share/man/man1/tavrix.1.gz -rwxr-xr-x ./usr/bin/tavrix "
[ "$files" = "$expected" ] || fail "package files: $files"

# Reproducible on its own: file times come from the last commit, not from
# the build, so a later run (the man page made anew) gives the same bytes.
touch "$build/tavrix.1.gz"
TAVRIX_NATIVE_BUILD_DIR=$build bash "$source_dir/scripts/package_deb.sh" "$work/again" >/dev/null
cmp -s "$deb" "$work/again/tavrix_${version}_${arch}.deb" || fail "a second package_deb.sh run differs"

# The changelog's latest entry is this version's; lintian reports nothing
# at all (errors, warnings, and the hardening and other information tags).
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/tavrix/changelog.gz | gzip -dc |
    head -1 | grep -qF "tavrix ($version) " || fail "changelog: no entry for $version first"
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup.sh installs it)"
if ! lintian --fail-on error,warning,info --display-info "$deb" >"$work/lintian.log" 2>&1; then
    cat "$work/lintian.log" >&2
    fail "lintian"
fi
if grep -E '^[EWI]: ' "$work/lintian.log" >&2; then
    fail "lintian has something to say"
fi
# The program carries no compiler notes and was linked with bind-now.
dpkg-deb -x "$deb" "$work/unpacked"
if readelf -S "$work/unpacked/usr/bin/tavrix" | grep -q '\.comment'; then
    fail "tavrix has a .comment section"
fi
readelf -d "$work/unpacked/usr/bin/tavrix" | grep -q 'BIND_NOW' || fail "tavrix is not bind-now"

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
