#!/usr/bin/env bash
# Builds the native tree and both Windows editions:
#   build/native/tavrix, build/windows-en/*.exe, build/windows-ja/*.exe
# TAVRIX_BUILD_ROOT moves the build trees elsewhere (default: build/).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${TAVRIX_BUILD_ROOT:-$root/build}
jobs=$(nproc)

configure_and_build() {
    local dir=$1; shift
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    fi
    cmake --build "$dir" -j"$jobs"
}

configure_and_build "$out/native"
for edition in en ja; do
    configure_and_build "$out/windows-$edition" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" \
        -DTAVRIX_EDITION="$edition"
done
# Sanitizers and libFuzzer need clang.
configure_and_build "$out/native-sanitize" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTAVRIX_SANITIZE=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
