#!/usr/bin/env bash
# Runs one Windows test program in a Wine prefix of its own:
#   in_fresh_prefix.sh TEMPLATE PREFIX PROGRAM [ARGUMENTS...]
# The program sees a private X display and a prefix of its own.
# TEMPLATE is a prefix made once by wineboot (made here on first use, under
# a lock, so parallel tests share one); PREFIX is a copy of it for this run
# alone, removed afterwards together with its wineserver. The copy links the
# template's program files (nothing writes those) and copies the rest, the
# registry and everything a test may change, so it is a new prefix in all
# that counts and costs a second instead of a wineboot.
set -uo pipefail
template=$1
prefix=$2
shift 2
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
# A test of a system that lacks a library names it in TAVRIX_DISABLED_DLLS
# (one name, without ".dll"): Wine then refuses to load it.
if [ -n "${TAVRIX_DISABLED_DLLS:-}" ]; then
    WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$TAVRIX_DISABLED_DLLS="
fi
# Wine makes Unix file names from Windows ones through the Unix locale's
# character set: without a UTF-8 locale a name outside ASCII cannot be
# made. A test that needs another locale sets LC_ALL itself.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then
    export LC_ALL=C.UTF-8
fi
# Wine's menu entries and icons for the installer's shortcut go below the
# prefix (removed with it), not into the home folder; the template keeps its
# own.
export XDG_DATA_HOME="$prefix/xdg/data" XDG_CONFIG_HOME="$prefix/xdg/config"

mkdir -p "$(dirname "$template")"
(
    flock 9
    if [ ! -f "$template/.made" ]; then
        rm -rf "$template"
        mkdir -p "$template"
        XDG_DATA_HOME=$template/xdg/data XDG_CONFIG_HOME=$template/xdg/config \
            WINEPREFIX=$template wineboot -i >/dev/null 2>&1
        # The server writes the registry out when it ends.
        WINEPREFIX=$template wineserver -w
        bash "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-sandbox" "$template"
        touch "$template/.made"
    fi
) 9>"$template.lock"
[ -f "$template/.made" ] || { echo "no Wine prefix template in $template" >&2; exit 1; }

xvfb_pid=
stop() {
    WINEPREFIX=$prefix wineserver -k 2>/dev/null
    rm -rf "$prefix" "$prefix.display"
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
}
trap stop EXIT
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"

# A display of its own, so that its windows cover no other test's: Xvfb
# picks a free number and tells it. It comes before the prefix's desktop
# process, which must see it.
: >"$prefix.display"
Xvfb -displayfd 7 -screen 0 1024x768x24 -nolisten tcp 7>"$prefix.display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$prefix.display" ] && break
    sleep 0.1
done
[ -s "$prefix.display" ] || { echo "no X display for the test" >&2; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$prefix.display")"
cp -al "$template" "$prefix" || exit 1
find "$prefix" -type f ! -iname '*.dll' ! -iname '*.exe' ! -iname '*.nls' \
    -exec sh -c 'for f; do cp -p "$f" "$f.copy" && mv -f "$f.copy" "$f"; done' sh {} + || exit 1

export WINEPREFIX=$prefix
# The server outlives each program of the test (the test's own process is
# one), and ends by itself half a minute after the last: a test stopped at
# its timeout, whose exit trap never runs, leaves no server running on.
wineserver -p30
wine "$@"
