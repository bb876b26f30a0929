#!/usr/bin/env bash
# `cmake --install` of the native tree into a temporary prefix: exactly the
# program, its compressed manual page, its changelog and copyright file, in
# their places under the prefix;
# the installed program runs a job; the manual page is well formed.
# Usage: install_test.sh BUILD_DIR VERSION_LABEL
set -euo pipefail
build=$1
version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix/usr/local" >/dev/null

installed=$(cd "$prefix" && find . -type f -o -type l | sort | tr '\n' ' ')
expected="./usr/local/bin/tavrix ./usr/local/share/doc/tavrix/changelog.gz"
expected="$expected ./usr/local/share/doc/tavrix/copyright ./usr/local/share/man/man1/tavrix.1.gz "
[ "$installed" = "$expected" ] || fail "installed files: $installed"
[ -x "$prefix/usr/local/bin/tavrix" ] || fail "tavrix is not executable"
[ "$("$prefix/usr/local/bin/tavrix" --version)" = "tavrix $version" ] || fail "--version"

# The installed program does a job: create, then apply to a copy.
work="$prefix/work"
mkdir "$work"
printf 'ABCDEFGH' >"$work/orig.smc"
printf 'ABxDEyyH' >"$work/game.smc"
(cd "$work" && "$prefix/usr/local/bin/tavrix" create -q -o fix.ips orig.smc game.smc &&
    "$prefix/usr/local/bin/tavrix" apply -q -o out.smc fix.ips orig.smc) || fail "a job failed"
cmp -s "$work/out.smc" "$work/game.smc" || fail "the patched copy differs"

# The manual page: groff reads it without a warning, and it names every
# option and the exit codes.
page=$(gzip -dc "$prefix/usr/local/share/man/man1/tavrix.1.gz")
warnings=$(printf '%s\n' "$page" | groff -man -Tutf8 -ww -z 2>&1)
[ -z "$warnings" ] || fail "manual page: $warnings"
text=$(printf '%s\n' "$page" | groff -man -Tascii -P-cbou 2>/dev/null)
for word in --create --apply --output --force --no-clobber --quiet --expect --records --help \
    --version info "already holds patch" "copier header" "EXIT STATUS" EXAMPLES; do
    grep -q -- "$word" <<<"$text" || fail "the manual page does not mention $word"
done
echo "install: ok"
