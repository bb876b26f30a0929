#!/usr/bin/env bash
# Packs the portable zip of one edition:
#   make_zip.sh ZIP README EDITION PROGRAM_FOLDER
# ZIP gets tavrix.exe and tavrix-uninstaller.exe from PROGRAM_FOLDER and the
# read-me README (UTF-8) as readme.txt with Windows line ends; the Japanese
# one in code page 932, which Notepad on a Japanese system reads as it is.
# The same inputs give the same bytes: fixed order, no extra attributes,
# fixed modes, and every entry dated SOURCE_DATE_EPOCH (else the time of
# the source's last commit, else a fixed date), in UTC.
set -euo pipefail
zip_file=$(realpath -m "$1")
readme=$2
edition=$3
programs=$4
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

epoch=${SOURCE_DATE_EPOCH:-}
if [ -z "$epoch" ]; then
    epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)
fi
epoch=${epoch:-1767225600}

stage=$(mktemp -d "$zip_file.stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cp "$programs/tavrix.exe" "$programs/tavrix-uninstaller.exe" "$stage/"
if [ "$edition" = ja ]; then
    sed 's/$/\r/' "$readme" | iconv -f UTF-8 -t CP932 >"$stage/readme.txt"
else
    sed 's/$/\r/' "$readme" >"$stage/readme.txt"
fi
chmod 0644 "$stage"/*
touch -d "@$epoch" "$stage"/*
rm -f "$zip_file"
(cd "$stage" && TZ=UTC zip -X -q -9 "$zip_file" tavrix.exe tavrix-uninstaller.exe readme.txt)
