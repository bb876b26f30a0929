#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: native, native with
# sanitizers (and the fuzzers), and both Windows editions under Wine with a
# private prefix and a private X display; the four trees side by side. Ends
# with "N passed, N failed". Each test has a timeout of its own.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${TAVRIX_BUILD_ROOT:-$root/build}
jobs=$(nproc)

# The environment the tests need is set here, not inherited, so that a run
# from a bare environment (a fresh machine, CI, env -i) is the run on a
# developer's machine: a UTF-8 locale, which Wine needs to make Unix file
# names outside ASCII (a test that needs another sets LC_ALL itself); the
# system folders on the PATH (dpkg's helpers, mount); a home folder.
export LC_ALL=C.UTF-8
unset LANGUAGE
for folder in /usr/local/sbin /usr/sbin /sbin; do
    case ":$PATH:" in
        *":$folder:"*) ;;
        *) PATH=$PATH:$folder ;;
    esac
done
export PATH
if [ -z "${HOME:-}" ]; then
    HOME=$(getent passwd "$(id -u)" | cut -d: -f6)
    export HOME
fi

bash "$root/scripts/setup.sh" || exit 1
bash "$root/scripts/build.sh" || exit 1

passed=0
failed=0
# Adds one tree's ctest summary to the counts.
count_results() {
    local log=$1 name=$2 line total bad
    line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [ -z "$line" ]; then
        failed=$((failed + 1))
        echo "!! no test results from $name"
    else
        bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
        total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
        passed=$((passed + total - bad))
        failed=$((failed + bad))
    fi
}

# One tree's tests. Every test declares its own timeout; this one is the
# last resort for a test that does not, well above the longest declared.
run_ctest() {
    (cd "$1" && ctest --output-on-failure -j"$jobs" --timeout 900) 2>&1
}

# Wine: each Windows edition gets a prefix of its own, a persistent
# wineserver so that each program starts in milliseconds, and a private Xvfb
# display, so the two editions run side by side (the tests that show windows
# make a prefix and a display of their own). Only what this script started
# is stopped.
start_windows_session() {
    local tree=$1
    # Xvfb picks a free display number itself and tells it once it is ready,
    # so two sessions starting together never share one.
    : > "$tree/xvfb.display"
    Xvfb -displayfd 7 -screen 0 1280x1024x24 -nolisten tcp 7>"$tree/xvfb.display" \
        >/dev/null 2>&1 &
    echo $! > "$tree/xvfb.pid"
    for _ in $(seq 100); do
        [ -s "$tree/xvfb.display" ] && break
        sleep 0.1
    done
    export DISPLAY=":$(tr -d '[:space:]' < "$tree/xvfb.display")"
    # The display comes first: the prefix's desktop process, started by
    # wineboot, lives as long as the wineserver and must have seen the display.
    export WINEPREFIX="$tree/wine-test-prefix"
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
    # The menu entries and icons that Wine makes for every shortcut a
    # program under test creates go below the prefix, not into the home.
    export XDG_DATA_HOME="$WINEPREFIX/xdg/data" XDG_CONFIG_HOME="$WINEPREFIX/xdg/config"
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    bash "$root/scripts/wine-sandbox" "$WINEPREFIX"
    wineserver -p
}

stop_windows_session() {
    local tree=$1
    WINEPREFIX="$tree/wine-test-prefix" wineserver -k
    kill "$(cat "$tree/xvfb.pid")" 2>/dev/null
    rm -f "$tree/xvfb.pid" "$tree/xvfb.display"
}

# One edition's tests in its own session; prints the ctest output.
run_windows_tree() {
    local tree=$1
    start_windows_session "$tree"
    run_ctest "$tree"
    stop_windows_session "$tree"
}

# All four trees at once: the Windows tests wait on Wine and on windows far
# more than they compute, so the native trees fit beside them. Each tree's
# output is shown whole once all are done.
trees=(native native-sanitize windows-en windows-ja)
logs=()
echo "== running the tests of ${trees[*]} side by side"
for tree in "${trees[@]}"; do
    log=$(mktemp)
    logs+=("$log")
    case $tree in
        windows-*) run_windows_tree "$out/$tree" >"$log" & ;;
        *) run_ctest "$out/$tree" >"$log" & ;;
    esac
done
wait
for i in "${!trees[@]}"; do
    echo "== tests in ${out#$root/}/${trees[$i]}"
    cat "${logs[$i]}"
    count_results "${logs[$i]}" "${trees[$i]}"
    rm -f "${logs[$i]}"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
