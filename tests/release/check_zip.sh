#!/usr/bin/env bash
# The portable zip of one edition, as a user unpacks it:
#   check_zip.sh ZIP EDITION VERSION_LABEL TAVRIX_EXE REMOVER_EXE
# It holds exactly the two built programs and readme.txt, in that order;
# the read-me has Windows line ends, names the version and /i, and is
# ASCII (English) or code page 932 (Japanese), not UTF-8.
set -uo pipefail
zip_file=$1 edition=$2 version=$3 program=$4 remover=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
    echo "FAIL: $*"
    status=1
}

entries=$(unzip -Z1 "$zip_file" | tr '\n' ' ')
[ "$entries" = "tavrix.exe tavrix-uninstaller.exe readme.txt " ] ||
    fail "entries are '$entries'"
unzip -p "$zip_file" tavrix.exe | cmp -s - "$program" || fail "tavrix.exe is not the built one"
unzip -p "$zip_file" tavrix-uninstaller.exe | cmp -s - "$remover" ||
    fail "tavrix-uninstaller.exe is not the built one"

readme=$work/readme.txt
unzip -p "$zip_file" readme.txt >"$readme"
[ -s "$readme" ] || fail "no read-me"
if grep -q -v $'\r$' "$readme"; then
    fail "a line of the read-me does not end in CR LF"
fi
if [ "$edition" = ja ]; then
    if iconv -f UTF-8 -t UTF-8 "$readme" >/dev/null 2>&1; then
        fail "the Japanese read-me is UTF-8, not code page 932"
    fi
    text=$(iconv -f CP932 -t UTF-8 "$readme") || fail "the Japanese read-me is not code page 932"
    grep -q "日本語版" <<<"$text" || fail "the Japanese read-me is not the Japanese one"
else
    if LC_ALL=C grep -q '[^[:print:][:space:]]' "$readme"; then
        fail "the English read-me is not plain ASCII"
    fi
    text=$(cat "$readme")
fi
grep -q "Tavrix $version" <<<"$text" || fail "the read-me does not name Tavrix $version"
grep -q "tavrix.exe /i" <<<"$text" || fail "the read-me does not explain /i"
[ $status -eq 0 ] && echo "zip $(basename "$zip_file") as expected"
exit $status
