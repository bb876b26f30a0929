#!/usr/bin/env bash
# Takes a screenshot of each edition's main window for the README:
#   docs/screenshots/main_window_en.png, docs/screenshots/main_window_ja.png
# Runs the built programs (scripts/build.sh, if they are missing) under Wine
# on a private Xvfb display, with a prefix of its own in which Wine draws
# the window frame itself and the Japanese dialog font, and for the Japanese
# edition the system fonts of the menu bar, are replaced by the installed
# VL PGothic (fonts-vlgothic). Only what this script started is stopped.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${TAVRIX_BUILD_ROOT:-$root/build}
shots=$root/docs/screenshots

for edition in en ja; do
    if [ ! -f "$out/windows-$edition/tavrix.exe" ]; then
        bash "$root/scripts/build.sh"
        break
    fi
done

export WINEPREFIX="$out/wine-screenshot-prefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
# What Wine writes for menus and icons stays in the prefix, not in the home.
export XDG_DATA_HOME="$WINEPREFIX/xdg/data" XDG_CONFIG_HOME="$WINEPREFIX/xdg/config"
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
wineboot -i >/dev/null 2>&1 || true
bash "$root/scripts/wine-sandbox" "$WINEPREFIX"
wineserver -p || true

# Registry: Wine's own window frames (no window manager runs on Xvfb), and
# the dialog fonts mapped to fonts that are installed (Liberation Sans has
# Arial's metrics, so the English labels fit as they do on Windows).
registry=$(mktemp --suffix=.reg)
{
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Decorated"="N"\r\n\r\n'
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
    printf '"ＭＳ Ｐゴシック"="VL PGothic"\r\n"MS PGothic"="VL PGothic"\r\n'
    printf '"Arial"="Liberation Sans"\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]\r\n'
    printf '"ＭＳ Ｐゴシック"="VL PGothic"\r\n\r\n'
} | iconv -f UTF-8 -t UTF-16 >"$registry"
wine regedit /S "$(winepath -w "$registry")" >/dev/null 2>&1
wineserver -w || true
rm -f "$registry"
# Wine draws the caption buttons with its Marlett font, which it takes
# from the prefix's font folder.
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
wineserver -p || true

display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
stop() {
    wineserver -k 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
}
trap stop EXIT
for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done

# Polls for up to 20 s until the window named Tavrix is mapped and has
# finished painting: three captures in a row that are the same picture.
shoot() {
    local file=$1 geometry id previous="" same=0 sum
    for _ in $(seq 200); do
        id=$(xwininfo -root -tree 2>/dev/null | awk '/"Tavrix": \(/ {print $1; exit}')
        if [ -n "$id" ]; then
            geometry=$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {x=$NF}
                /Absolute upper-left Y/ {y=$NF} /Width:/ {w=$NF} /Height:/ {h=$NF}
                END {print w "x" h "+" x "+" y}')
            import -window root -crop "$geometry" +repage "$file"
            sum=$(identify -format '%#' "$file")
            if [ "$sum" = "$previous" ] && [ "$(identify -format '%k' "$file")" -gt 8 ]; then
                same=$((same + 1))
                [ "$same" -ge 2 ] && return 0
            else
                same=0
            fi
            previous=$sum
        fi
        sleep 0.1
    done
    echo "no window to take for $file" >&2
    return 1
}

# The menu bar and the caption are drawn in the system's fonts, which have
# no Japanese glyphs here: for the Japanese edition they are replaced by
# VL PGothic too, after the English shot, which keeps Wine's own.
japanese_system_fonts() {
    local registry
    registry=$(mktemp --suffix=.reg)
    {
        printf 'Windows Registry Editor Version 5.00\r\n\r\n'
        for key in 'HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements' \
            'HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'; do
            printf '[%s]\r\n' "$key"
            for font in 'MS UI Gothic' 'MS Shell Dlg' 'MS Shell Dlg 2' 'Tahoma' 'MS Sans Serif'; do
                printf '"%s"="VL PGothic"\r\n' "$font"
            done
            printf '\r\n'
        done
    } | iconv -f UTF-8 -t UTF-16 >"$registry"
    wine regedit /S "$(winepath -w "$registry")" >/dev/null 2>&1
    rm -f "$registry"
}

mkdir -p "$shots"
data_folder=$(winepath -w "$WINEPREFIX/drive_c")
for edition in en ja; do
    [ "$edition" = ja ] && japanese_system_fonts
    locale=C.UTF-8
    [ "$edition" = ja ] && locale=ja_JP.UTF-8
    LC_ALL=$locale wine "$out/windows-$edition/tavrix.exe" "${data_folder}patches\\example.ips" \
        >/dev/null 2>&1 &
    program=$!
    shoot "$shots/main_window_$edition.png"
    wineserver -k 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    wineserver -p || true
    echo "wrote ${shots#$root/}/main_window_$edition.png"
done
