#!/usr/bin/env bash
# Sets everything up, builds, and runs the program: the English edition's
# main window under Wine when a display is there, else the native
# command-line program's usage.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${TAVRIX_BUILD_ROOT:-$root/build}
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
if [ -n "${DISPLAY:-}" ]; then
    exec "$root/scripts/wine-exec" "$out/windows-${TAVRIX_RUN_EDITION:-en}/tavrix.exe" "$@"
fi
echo "No display: here is the native command-line program instead."
# Without arguments it shows its usage, as --help does.
exec "$out/native/tavrix" "${@:---help}"
