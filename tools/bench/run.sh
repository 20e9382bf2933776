#!/usr/bin/env bash
# Benchmark: our installer against NSIS installers (zlib and lzma) of the same large payload,
# each installed silently several times in one Wine prefix. Prints median wall times side by
# side, and the extraction step alone against a plain copy of the same files.
#   tools/bench/run.sh [rounds]          (default 5; payload about 30 MB)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rounds=${1:-5}
work=${VELORA_BENCH_DIR:-$root/build-bench}
target_mb=${VELORA_BENCH_MB:-30}
"$root/tools/deps.sh"
command -v makensis >/dev/null || { apt-get install -y -qq nsis >/dev/null; }
mkdir -p "$work/payload"

# The release list with every generated sample scaled so that the payload is about 30 MB.
awk -F'\t' -v target=$((target_mb * 1024 * 1024)) '
    /^#/ || NF < 2 { next }
    { path[NR] = $1; src[NR] = $2; if ($2 ~ /^gen:/) { split($2, p, ":"); gen += p[3] } order[++n] = NR }
    END {
        fixed = 3 * 1024 * 1024   # the stand-in programs, roughly
        scale = (target - fixed) / gen
        for (i = 1; i <= n; i++) {
            r = order[i]; s = src[r]
            if (s ~ /^gen:/) { split(s, p, ":"); s = p[1] ":" p[2] ":" int(p[3] * scale) }
            printf "%s\t%s\n", path[r], s
        }
    }' "$root/payload/release/files.txt" >"$work/payload/files.txt"

echo "== building our installer with the large payload"
cmake -S "$root" -B "$work/win64" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DVELORA_TESTS=OFF \
    -DVELORA_PAYLOAD_LIST="$work/payload/files.txt" >/dev/null
cmake --build "$work/win64" --target setup extract_bench >/dev/null

# The payload as a folder, from the same sources the resources were made from.
staging="$work/staging"
rm -rf "$staging" && mkdir -p "$staging"
while IFS=$'\t' read -r index path source; do
    mkdir -p "$staging/$(dirname "$path")"
    if [ "$source" = none ]; then : >"$staging/$path"; else cp "${source#Z:}" "$staging/$path"; fi
done <"$work/win64/generated/payload_sources.txt"
payload_bytes=$(du -sb "$staging" | cut -f1)

echo "== building NSIS installers of the same payload"
for compressor in zlib lzma; do
    cat >"$work/nsis-$compressor.nsi" <<NSI
Unicode true
Target amd64-unicode
SetCompressor /SOLID $compressor
Name "Velora"
OutFile "$work/nsis-$compressor.exe"
RequestExecutionLevel admin
SilentInstall silent
InstallDir "C:\\bench\\nsis-$compressor"
Section
    SetOutPath "\$INSTDIR"
    File /r "$staging/*"
SectionEnd
NSI
    makensis -V1 "$work/nsis-$compressor.nsi"
done

echo "== fresh Wine prefix"
wine_dir="$work/wine"
"$root/tools/wine-prefix.sh" "$wine_dir" >/dev/null
trap '"$root/tools/wine-prefix.sh" --stop "$wine_dir"' EXIT
run() { "$root/tools/wine-run.sh" "$wine_dir" "$@"; }
cdrive="$wine_dir/prefix/drive_c"
mkdir -p "$cdrive/bench"
cp -r "$staging" "$cdrive/bench/staging"

# Wall time of one command in milliseconds.
wall() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -A times
for ((i = 1; i <= rounds; i++)); do
    rm -rf "$cdrive/bench/ours" "$cdrive/bench/nsis-zlib" "$cdrive/bench/nsis-lzma"
    # The six-argument form: no product start, no icons; only the installation itself.
    times[ours]+="$(wall run "$work/win64/bin/setup.exe" /s x 'C:\bench\ours' 0 0) "
    times[zlib]+="$(wall run "$work/nsis-zlib.exe" /S) "
    times[lzma]+="$(wall run "$work/nsis-lzma.exe" /S) "
done
# Wine's own start-up, to read the others against.
for ((i = 1; i <= rounds; i++)); do
    times[empty]+="$(wall run cmd /c exit) "
done

m() { echo "${times[$1]}" | tr ' ' '\n' | grep . | median; }
ours=$(m ours); zlib=$(m zlib); lzma=$(m lzma); empty=$(m empty)
pauses=1200
echo
echo "Payload: 148 files, $payload_bytes bytes; $rounds rounds each; medians of wall time"
printf '%-34s %8s %10s\n' "installer" "ms" "vs ours"
printf '%-34s %8d %10s\n' "ours (setup.exe /s, 64-bit)" "$ours" "1.00"
printf '%-34s %8d %10.2f\n' "NSIS zlib (solid)" "$zlib" "$(awk -v a="$zlib" -v b="$ours" 'BEGIN { print a / b }')"
printf '%-34s %8d %10.2f\n' "NSIS lzma (solid)" "$lzma" "$(awk -v a="$lzma" -v b="$ours" 'BEGIN { print a / b }')"
printf '%-34s %8d\n' "wine start-up alone (cmd /c exit)" "$empty"
echo
echo "Installer sizes: ours $(stat -c %s "$work/win64/bin/setup.exe") bytes (stored as is)," \
    "NSIS zlib $(stat -c %s "$work/nsis-zlib.exe"), NSIS lzma $(stat -c %s "$work/nsis-lzma.exe")"
echo
echo "Fixed pauses inside ours: ${pauses} ms (1000 ms before extraction, 200 ms after the manifest);"
echo "the entry point polls every 1000 ms, so the worker's end is rounded up to a whole second."
echo "ours without the fixed pauses: $((ours - pauses)) ms (still including the polling round-up)"
echo
echo "Extraction step alone against a plain copy (inside Wine, $rounds rounds):"
run "$work/win64/bin/extract_bench.exe" 'C:\bench\x-ours' 'C:\bench\x-copy' 'C:\bench\staging' "$rounds"
