#!/usr/bin/env bash
# Builds the installer and shows what it does, each run in a fresh Wine prefix:
#  1. the wizard (setup.exe without arguments). With a display at hand (DISPLAY set and
#     reachable) it opens there for the person at the screen; without one, or with
#     VELORA_NO_DISPLAY=1, it runs on the prefix's Xvfb, where this script clicks 一键安装 and
#     saves screenshots of the first page, the progress page and the finish notice;
#  2. a silent installation ("setup.exe /s").
# After each run it lists what the installation left: the folder, the registry and shortcuts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/deps.sh"
. "$root/tools/require.sh"
require "${require_build[@]}" "${require_fuzz[@]}" "${require_wine[@]}" "${require_windows[@]}"
"$root/tools/build.sh" >/dev/null
build="${VELORA_BUILD_DIR:-$root/build}/win64"
wine_dir="$build/main-run"
shots="$wine_dir/screenshots"

run() { "$root/tools/wine-run.sh" "$wine_dir" "$@"; }
prefix_display() { cat "$wine_dir/display"; }
x() { DISPLAY=$(prefix_display) xdotool "$@"; }

fresh_prefix() {
    "$root/tools/wine-prefix.sh" "$wine_dir" >/dev/null
    # Windows keeps the quick-launch folder for every user; a fresh Wine prefix has none.
    run cmd /c mkdir '%APPDATA%\Microsoft\Internet Explorer\Quick Launch\User Pinned\TaskBar' >/dev/null 2>&1 || true
}
report() {
    # The product was started and keeps running; give it a moment to come up.
    sleep 2
    run "$build/bin/installed_report.exe"
}
trap '"$root/tools/wine-prefix.sh" --stop "$wine_dir"' EXIT

# A real display: set, not turned off, and answering.
screen=""
if [ -n "${DISPLAY:-}" ] && [ "${VELORA_NO_DISPLAY:-0}" != 1 ] &&
    timeout 5 xdotool getdisplaygeometry >/dev/null 2>&1; then
    screen=$DISPLAY
fi

# The first visible window whose title matches, or nothing.
find_window() { x search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
# The first visible window of the given size among the installer's own ones, other than
# the one given third (the first page stays up while it fades out).
find_sized() {
    local pid=$1 want=$2 other=${3:-} id
    for id in $(x search --onlyvisible --pid "$pid" 2>/dev/null); do
        [ "$id" = "$other" ] && continue
        eval "$(x getwindowgeometry --shell "$id")"
        if [ "${WIDTH}x$HEIGHT" = "$want" ]; then
            echo "$id"
            return
        fi
    done
}
# Waits up to $2 tenths of a second for `$1` to print a window id.
wait_for() {
    local probe=$1 tenths=$2 id
    for _ in $(seq "$tenths"); do
        id=$(eval "$probe")
        if [ -n "$id" ]; then
            echo "$id"
            return
        fi
        sleep 0.1
    done
    return 1
}
shoot() {
    local id=$1 name=$2
    eval "$(x getwindowgeometry --shell "$id")"
    DISPLAY=$(prefix_display) import -window root -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$shots/$name.png"
    echo "  $shots/$name.png"
}

give_up() {
    echo "main.sh: $1" >&2
    exit 1
}

# The wizard on the prefix's Xvfb, driven as a person would: wait for the first page, click
# 一键安装, and photograph each stage on the way. Its status is the installer's exit code.
drive_wizard() {
    rm -rf "$shots" && mkdir -p "$shots"
    # Not through run(): $! must be the process that becomes the installer, whose windows
    # carry its process id.
    "$root/tools/wine-run.sh" "$wine_dir" "$build/bin/setup.exe" &
    local pid=$! first progress notice
    first=$(wait_for "find_window '^Velora\$'" 300) || give_up "the wizard's first page did not appear"
    # The page fades in over a few timer ticks; Xvfb has no compositor, so the picture is
    # whole from the start, but the click should meet a page that is fully there.
    sleep 1
    echo "screenshots:"
    shoot "$first" first_page
    eval "$(x getwindowgeometry --shell "$first")"
    # The middle of 一键安装, client (174,193)-(378,259); the page has no frame.
    x mousemove $((X + 276)) $((Y + 226)) click 1
    progress=$(wait_for "find_sized $pid 550x400 $first" 100) || give_up "no progress page after the click"
    sleep 4
    shoot "$progress" progress_page
    notice=$(wait_for "find_sized $pid 306x93" 150) || give_up "the finish notice did not appear"
    sleep 0.2
    shoot "$notice" finish_notice
    wait "$pid"
}

echo "== setup.exe (the wizard)"
fresh_prefix
set +e
if [ -n "$screen" ]; then
    echo "on display $screen: install with 一键安装 or the custom page, or close the wizard"
    # wine-run.sh sends programs to the prefix's Xvfb; this one goes to the person's screen.
    WINEPREFIX="$wine_dir/prefix" /usr/lib/wine/wineserver -w
    WINEPREFIX="$wine_dir/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY="$screen" \
        /usr/lib/wine/wine64 "$build/bin/setup.exe"
else
    echo "no display (or VELORA_NO_DISPLAY=1): the one-click install, driven on Xvfb"
    drive_wizard
fi
code=$?
set -e
echo "exit code: $code"
report

echo
echo "== setup.exe /s"
fresh_prefix
set +e
run "$build/bin/setup.exe" /s
code=$?
set -e
echo "exit code: $code"
report
