#!/usr/bin/env bash
# Builds all three configurations into build/ (or $VELORA_BUILD_DIR): native (rules and their tests),
# win64 (installer, stand-ins, Windows tests) and win32 (the shipped setup.exe).
#   tools/build.sh [extra cmake -D options for the Windows builds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/deps.sh"
. "$root/tools/require.sh"
require "${require_build[@]}" "${require_fuzz[@]}"
build="${VELORA_BUILD_DIR:-$root/build}"

configure() {
    local dir=$1; shift
    cmake -S "$root" -B "$build/$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

configure native
configure win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" "$@"
configure win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw32.cmake" "$@"
for dir in native win64 win32; do
    echo "== building $dir"
    cmake --build "$build/$dir"
done
echo "setup.exe (32-bit, shipped): $build/win32/bin/setup.exe"
echo "setup.exe (64-bit, tested):  $build/win64/bin/setup.exe"
