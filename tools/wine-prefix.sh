#!/usr/bin/env bash
# Makes a fresh Wine prefix in <dir>/prefix and starts Xvfb for it:
#   wine-prefix.sh <dir>        set up (old prefix and display are removed first)
#   wine-prefix.sh --stop <dir> end the prefix's processes and the display
set -euo pipefail
stop=0
if [ "${1:-}" = "--stop" ]; then stop=1; shift; fi
dir=$(mkdir -p "$1" && cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/require.sh"
if [ $stop -eq 1 ]; then require /usr/lib/wine/wineserver:wine64; else require "${require_wine[@]}"; fi
# wine64 puts wineserver in Wine's own folder; only the wine package links it onto the PATH.
wineserver=/usr/lib/wine/wineserver

stop_all() {
    if [ -d "$dir/prefix" ]; then
        WINEPREFIX="$dir/prefix" "$wineserver" -k 2>/dev/null || true
    fi
    if [ -f "$dir/xvfb.pid" ]; then
        kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
        rm -f "$dir/xvfb.pid"
    fi
}
stop_all
[ $stop -eq 1 ] && exit 0

rm -rf "$dir/prefix"
# A display number nobody uses; Wine's windows go there.
for n in $(seq 91 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
echo $! >"$dir/xvfb.pid"
echo "$display" >"$dir/display"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

"$here/wine-run.sh" "$dir" wineboot -i
WINEPREFIX="$dir/prefix" "$wineserver" -w
# Chinese texts are drawn with the font the pages ask for; WenQuanYi stands in for it.
"$here/wine-run.sh" "$dir" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v '微软雅黑' /t REG_SZ \
    /d 'WenQuanYi Micro Hei' /f >/dev/null
WINEPREFIX="$dir/prefix" "$wineserver" -w
echo "wine prefix ready: $dir/prefix (display $display)"
