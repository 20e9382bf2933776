#!/usr/bin/env bash
# 32-bit Wine for the shipped 32-bit programs, run by QEMU's user-mode emulator:
#   wine32.sh prefix DIR                 a fresh 32-bit prefix in DIR/prefix, its Xvfb and wineserver
#   wine32.sh run DIR PROGRAM [ARG...]   a Windows program in it (exit code: the program's)
#   wine32.sh stop DIR                   end the prefix's processes and the display
# This machine's kernel runs no i386 program itself, and a 64-bit process cannot switch to 32-bit
# code, so Wine's own WoW64 cannot help. The kernel hands i386 programs to qemu-i386 through a
# binfmt_misc registration made only inside a private user and mount namespace (each user
# namespace has its own registrations since Linux 6.7): machine-wide, it would send wine64's own
# 32-bit helpers through QEMU as well. Every command runs in a namespace of its own; processes
# of different namespaces share the prefix's wineserver through its socket, as usual.
# QEMU's faults that break 32-bit Wine are mended by tools/qemu32/wine32_on_qemu.c, built here
# and preloaded into the 32-bit processes only.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/require.sh"
usage() {
    echo "usage: ${0##*/} prefix DIR | run DIR PROGRAM [ARG...] | stop DIR" >&2
    exit 2
}
[ $# -ge 2 ] || usage
command=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
shift 2
case $command in prefix | stop) [ $# -eq 0 ] || usage ;; run) [ $# -ge 1 ] || usage ;; *) usage ;; esac

require /usr/lib/wine/wineserver64:wine64
[ "$command" = stop ] || require "${require_wine[@]}" "${require_wine32[@]}" mount:mount cc:gcc

# The 64-bit wineserver serves 32-bit clients; its 32-bit build would run under QEMU too.
wineserver=/usr/lib/wine/wineserver64
export WINEPREFIX="$dir/prefix" WINESERVER=$wineserver

if [ "$command" = stop ]; then
    [ -d "$dir/prefix" ] && "$wineserver" -k 2>/dev/null || true
    if [ -f "$dir/xvfb.pid" ]; then
        kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
        rm -f "$dir/xvfb.pid"
    fi
    exit 0
fi

if [ "${VELORA_WINE32_NAMESPACE:-}" != "$$" ]; then
    # Into a namespace of our own; the marker names the process that enters it (exec keeps it).
    exec env VELORA_WINE32_NAMESPACE=$$ unshare --user --map-root-user --mount "$0" "$command" "$dir" "$@"
fi
binfmt=/proc/sys/fs/binfmt_misc
mount -t binfmt_misc binfmt_misc "$binfmt"
# ELF, 32-bit, little-endian, executable or shared object, i386 (Debian's qemu-user pattern).
echo ':velora-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:' \
    >"$binfmt/register"

# $LIB is the loader's own library folder name, different for i386 and amd64 programs: the
# 32-bit processes load the library, the native ones (QEMU itself, xdotool, ...) an empty build.
lib="$dir/qemu32"
preload="$lib/\$LIB/wine32_on_qemu.so"
build_library() {
    local source="$here/qemu32/wine32_on_qemu.c" i386="$lib/lib/i386-linux-gnu" amd64="$lib/lib/x86_64-linux-gnu"
    mkdir -p "$i386" "$amd64"
    cc -m32 -O2 -shared -fPIC -fno-stack-protector -Wall -Wextra -o "$i386/wine32_on_qemu.so" "$source" -ldl -lpthread
    cc -O2 -shared -fPIC -o "$amd64/wine32_on_qemu.so" "$source"
}

wine=/usr/lib/wine/wine
wine_environment() {
    export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LD_PRELOAD="$preload"
    if [ -f "$dir/display" ]; then export DISPLAY=$(cat "$dir/display"); fi
}

if [ "$command" = run ]; then
    [ -f "$lib/lib/i386-linux-gnu/wine32_on_qemu.so" ] || build_library
    wine_environment
    exec "$wine" "$@"
fi

# prefix: everything fresh. Wine's services and the persistent wineserver stay after this
# script ends: they get no descriptor of its output, which a caller may be waiting on.
make_prefix() {
    "$0" stop "$dir"
    rm -rf "$dir/prefix" "$dir/display"
    build_library
    for n in $(seq 141 190); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
    done
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/xvfb.pid"
    echo "$display" >"$dir/display"
    wine_environment
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
    "$wine" wineboot -i
    "$wineserver" -w
    "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v '微软雅黑' /t REG_SZ /d 'WenQuanYi Micro Hei' /f
    "$wineserver" -w
    # One persistent wineserver: a process start then costs about half a second instead of several.
    "$wineserver" -p
}
if ! make_prefix </dev/null >"$dir/prefix.log" 2>&1; then
    cat "$dir/prefix.log" >&2
    exit 1
fi
echo "32-bit wine prefix ready: $dir/prefix (display $(cat "$dir/display"))"
