#!/usr/bin/env bash
# Runs a Windows program under 64-bit Wine in the prefix that wine-prefix.sh made:
#   wine-run.sh <dir> <program> [arguments...]
set -euo pipefail
. "$(dirname "$0")/require.sh"
# wine64 alone has no `wine` on the PATH; its loader is called by its own path.
require /usr/lib/wine/wine64:wine64
dir=$1; shift
export WINEPREFIX="$dir/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$dir/display" ] && export DISPLAY=$(cat "$dir/display")
exec /usr/lib/wine/wine64 "$@"
