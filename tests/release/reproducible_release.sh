#!/usr/bin/env bash
# Two clean release builds of this source, in two folders of different
# names, must give byte-identical programs, installers and zips:
#   reproducible_release.sh SOURCE_ROOT
# Each copy holds the source's files (tracked and new ones, as git lists
# them) and builds with scripts/release.sh, the Debian package left out.
# Prints which files differ; everything it made is removed again.
set -uo pipefail
source_root=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

copy_source() {
    local to=$1
    mkdir -p "$to"
    if git -C "$source_root" rev-parse --show-toplevel >/dev/null 2>&1; then
        (cd "$source_root" && git ls-files -co --exclude-standard -z |
            xargs -0 cp --parents -t "$to" 2>/dev/null)
    else
        tar -C "$source_root" --exclude=./build -cf - . | tar -C "$to" -xf -
    fi
}

# Each copy builds inside itself: a build root named from outside would be
# shared by both copies, and its release folder replaced.
unset TAVRIX_BUILD_ROOT TAVRIX_NATIVE_BUILD_DIR
# One date for both, as one commit gives it.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source_root" log -1 --format=%ct 2>/dev/null || echo 1767225600)}
export TAVRIX_RELEASE_DEB=0 TAVRIX_JOBS=${TAVRIX_JOBS:-4}
first=$work/a/tavrix
second=$work/second-copy-of-the-source/tavrix
for copy in "$first" "$second"; do
    copy_source "$copy"
    if ! bash "$copy/scripts/release.sh" >"$work/release.log" 2>&1; then
        cat "$work/release.log"
        echo "FAIL: the release build in $copy failed"
        exit 1
    fi
done

status=0
compared=0
for file in "$first"/build/release/*; do
    name=$(basename "$file")
    compared=$((compared + 1))
    if cmp -s "$file" "$second/build/release/$name"; then
        echo "same: $name"
    else
        echo "FAIL: $name differs between the two builds"
        status=1
    fi
done
for edition in en ja; do
    for program in tavrix.exe tavrix-uninstaller.exe; do
        compared=$((compared + 1))
        if ! cmp -s "$first/build/release-build/windows-$edition/$program" \
            "$second/build/release-build/windows-$edition/$program"; then
            echo "FAIL: $edition $program differs between the two builds"
            status=1
        fi
    done
done
# Four release files and their sums, four programs.
if [ "$compared" -lt 9 ]; then
    echo "FAIL: only $compared files to compare"
    status=1
fi
exit $status
