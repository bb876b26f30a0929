#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: native, native with
# sanitizers (and the fuzzer), and both Windows editions under Wine with a
# private prefix and a private X display. Ends with "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${TAVRIX_BUILD_ROOT:-$root/build}
jobs=$(nproc)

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

run_ctest() {
    local dir=$1 log
    log=$(mktemp)
    echo "== tests in ${dir#$root/}"
    (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600) 2>&1 | tee "$log"
    count_results "$log" "${dir#$root/}"
    rm -f "$log"
}

run_ctest "$out/native"
run_ctest "$out/native-sanitize"

# Wine: each Windows edition gets a prefix of its own, a persistent
# wineserver so that each program starts in milliseconds, and a private Xvfb
# display for the window tests, so the two editions run side by side. Only
# what this script started is stopped.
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
    (cd "$tree" && ctest --output-on-failure -j"$jobs" --timeout 600) 2>&1
    stop_windows_session "$tree"
}

logs=()
for edition in en ja; do
    log=$(mktemp)
    logs+=("$log")
    run_windows_tree "$out/windows-$edition" > "$log" &
done
wait
for i in 0 1; do
    edition=$([ "$i" -eq 0 ] && echo en || echo ja)
    echo "== tests in ${out#$root/}/windows-$edition"
    cat "${logs[$i]}"
    count_results "${logs[$i]}" "windows-$edition"
    rm -f "${logs[$i]}"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
