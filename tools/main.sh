#!/usr/bin/env bash
# Builds the installer and runs its main job: a silent installation ("/s") in a fresh Wine
# prefix, then lists what it left: the installation folder, the registry and shortcuts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/build.sh" >/dev/null
build="${VELORA_BUILD_DIR:-$root/build}/win64"
wine_dir="$build/main-run"
"$root/tools/wine-prefix.sh" "$wine_dir" >/dev/null
trap '"$root/tools/wine-prefix.sh" --stop "$wine_dir"' EXIT
run() { "$root/tools/wine-run.sh" "$wine_dir" "$@"; }

# Windows keeps the quick-launch folder for every user; a fresh Wine prefix has none.
run cmd /c mkdir '%APPDATA%\Microsoft\Internet Explorer\Quick Launch\User Pinned\TaskBar' >/dev/null 2>&1 || true

echo "== setup.exe /s"
set +e
run "$build/bin/setup.exe" /s
code=$?
set -e
echo "exit code: $code"
# The product was started and keeps running; give it a moment to come up.
sleep 2
run "$build/bin/installed_report.exe"
