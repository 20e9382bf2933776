#!/usr/bin/env bash
# Benchmark: our installer against NSIS installers (zlib and lzma) of the same large payload,
# each installed silently several times in one Wine prefix. Prints median wall times side by
# side, and the extraction step alone against a plain copy of the same files. Then the wizard:
# the time to its first page against the smallest program that shows a window, and the
# one-click install from start to end against its designed length. Between them, our silent
# uninstall against the NSIS uninstaller of the same files.
#   tools/bench/run.sh [rounds]          (default 5; payload about 30 MB)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rounds=${1:-5}
work=${VELORA_BENCH_DIR:-$root/build-bench}
target_mb=${VELORA_BENCH_MB:-30}
# NSIS is needed for the benchmark alone.
"$root/tools/deps.sh" nsis
. "$root/tools/require.sh"
# first_page_probe clicks with xdotool.
require "${require_build[@]}" "${require_wine[@]}" xdotool:xdotool makensis:nsis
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
cmake --build "$work/win64" --target setup extract_bench minimal_window first_page_probe >/dev/null

# The payload as a folder, from the same sources the resources were made from.
staging="$work/staging"
rm -rf "$staging" && mkdir -p "$staging"
while IFS=$'\t' read -r index path source; do
    mkdir -p "$staging/$(dirname "$path")"
    if [ "$source" = none ]; then : >"$staging/$path"; else cp "${source#Z:}" "$staging/$path"; fi
done <"$work/win64/generated/payload_sources.txt"
payload_bytes=$(du -sb "$staging" | cut -f1)

# The NSIS uninstaller deletes the same files and then the folders left empty, deepest first,
# as ours does.
nsis_deletes=$(cut -f2 "$work/win64/generated/payload_sources.txt" | tr '/' '\\' |
    awk '{ print "    Delete \"$INSTDIR\\" $0 "\"" }')
nsis_rmdirs=$(cut -f2 "$work/win64/generated/payload_sources.txt" | grep / | tr '/' '\\' |
    awk '{ n = split($0, p, "\\"); d = ""; for (i = 1; i < n; i++) { d = d (i > 1 ? "\\" : "") p[i]; print i "\t" d } }' |
    sort -u | sort -t$'\t' -k1,1nr -s | cut -f2 | awk '!seen[$0]++ { print "    RMDir \"$INSTDIR\\" $0 "\"" }')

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
    WriteUninstaller "\$INSTDIR\\nsis-uninstall.exe"
SectionEnd
Section "Uninstall"
$nsis_deletes
    Delete "\$INSTDIR\\nsis-uninstall.exe"
$nsis_rmdirs
    RMDir "\$INSTDIR"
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
# Uninstalling the same payload: ours silently ("-s", which waits for its temporary copy)
# against the NSIS uninstaller of the zlib build, run in place ("_?=") so that it is waited for.
for ((i = 1; i <= rounds; i++)); do
    rm -rf "$cdrive/bench/ours" "$cdrive/bench/nsis-zlib"
    run "$work/win64/bin/setup.exe" /s x 'C:\bench\ours' 0 0 >/dev/null 2>&1 || true
    run "$work/nsis-zlib.exe" /S >/dev/null 2>&1 || true
    times[un_ours]+="$(wall run 'C:\bench\ours\Uninstall.exe' -s) "
    times[un_nsis]+="$(wall run 'C:\bench\nsis-zlib\nsis-uninstall.exe' /S '_?=C:\bench\nsis-zlib') "
    # A folder removed whole is no error here.
    left_ours=$({ find "$cdrive/bench/ours" -type f 2>/dev/null || true; } | wc -l)
    left_nsis=$({ find "$cdrive/bench/nsis-zlib" -type f 2>/dev/null || true; } | wc -l)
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
un_ours=$(m un_ours); un_nsis=$(m un_nsis)
echo "Uninstalling the same payload; medians of wall time"
printf '%-34s %8s %10s\n' "uninstaller" "ms" "vs ours"
printf '%-34s %8d %10s\n' "ours (Uninstall.exe -s)" "$un_ours" "1.00"
printf '%-34s %8d %10.2f\n' "NSIS (uninstaller /S _?=)" "$un_nsis" "$(awk -v a="$un_nsis" -v b="$un_ours" 'BEGIN { print a / b }')"
echo "Files left after the last round: ours $left_ours, NSIS $left_nsis (run in place, NSIS's"
echo "uninstaller cannot delete its own file). Ours runs the four recorded commands first, each a"
echo "process start."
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

# ---- the wizard

# A Linux path as Wine shows it; Wine prints lines of console programs with CR LF.
winpath() { echo "Z:${1//\//\\}"; }
probe() { run "$work/win64/first_page_probe.exe" "$@" 2>/dev/null | tr -d '\r' || true; }
field() { awk -v name="$1" '$1 == name { print $2 }'; }
# When the probe's output `out` says the progress page first showed percentage $1.
percent() { echo "$out" | awk -v p="$1" '$1 == "percent" && $2 == p { print $3 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
setup_win=$(winpath "$work/win64/bin/setup.exe")

for ((i = 1; i <= rounds; i++)); do
    times[page]+="$(probe "$setup_win" | field visible) "
    times[minimal]+="$(probe "$(winpath "$work/win64/minimal_window.exe")" | field visible) "
done
# The product the wizard starts ends at once, so that the next round finds no running
# product to ask about.
for ((i = 1; i <= rounds; i++)); do
    out=$(VELORA_STANDIN_NO_WINDOW=1 probe --one-click "$setup_win")
    exited=$(echo "$out" | awk '$1 == "exited" && $3 == 0 { print $2 }')
    answered=$(echo "$out" | field answered)
    notice=$(echo "$out" | field notice)
    hidden=$(echo "$out" | field hidden)
    if [ -z "$exited" ] || [ -z "$answered" ] || [ -z "$notice" ] || [ -z "$hidden" ]; then
        echo "one-click round $i did not finish: $out" >&2
        continue
    fi
    times[click_run]+="$exited "
    times[click_taken]+="$((exited - answered)) "
    p1st=$(percent 1); p94=$(percent 94); p95=$(percent 95)
    if [ -n "$p1st" ] && [ -n "$p94" ] && [ -n "$p95" ]; then
        times[to1]+="$((p1st - answered)) "
        times[to94]+="$((p94 - p1st)) "
        times[to95]+="$((p95 - p94)) "
        times[tonotice]+="$((notice - p95)) "
    fi
    times[notice_shown]+="$((hidden - notice)) "
    times[hidden_exit]+="$((exited - hidden)) "
done
periods=$(probe --timer-periods)
# A timer never ticks faster than it was asked to.
period() { echo "$periods" | awk -v asked="$1" '$1 == "timer" && $2 == asked { print ($3 > asked ? $3 : asked) }'; }
p1=$(period 1); p20=$(period 20); p30=$(period 30); p66=$(period 66)

page=$(m page || true); minimal=$(m minimal || true)
echo
echo "First page on screen: process start to the marked window visible with alpha above 0;"
echo "medians of $rounds rounds"
printf '%-34s %8s %10s\n' "program" "ms" "vs ours"
printf '%-34s %8d %10s\n' "ours (setup.exe, first page)" "${page:-0}" "1.00"
printf '%-34s %8d %10s\n' "one plain window (minimal_window)" "${minimal:-0}" "$(ratio "${minimal:-0}" "${page:-0}")"

# The chain from the click: the progress page fades in, runs 304 ticks and fades out, then
# the finish notice fades in, holds and fades out. The first page's 18 fade ticks run
# alongside the progress page's fade-in, on the same thread. A percentage p is first shown
# on progress tick 3p; 94 % holds until the worker has ended.
design() { awk -v p1="$1" -v p20="$2" -v p30="$3" -v p66="$4" -v part="$5" 'BEGIN {
    d["to1"] = 18 * p1 + 3 * p30; d["to94"] = 279 * p30; d["to95"] = 3 * p30; d["tonotice"] = 19 * p30 + 18 * p1
    d["notice"] = 18 * p20 + 500 + 18 * p66; d["none"] = 0
    d["all"] = d["to1"] + d["to94"] + d["to95"] + d["tonotice"] + d["notice"]
    printf "%d", d[part] }'; }
row() {
    local label=$1 ms=${2:-0} part=$3 nominal timed
    nominal=$(design 1 20 30 66 "$part")
    timed=$(design "$p1" "$p20" "$p30" "$p66" "$part")
    printf '%-34s %8d %10d %10d %8s\n' "$label" "$ms" "$nominal" "$timed" "$(ratio "$ms" "$timed")"
}
echo
echo "One-click install: 一键安装 clicked by xdotool once the first page is opaque; medians of"
echo "$rounds rounds, against the designed length, as written and at the timer periods measured here"
printf '%-34s %8s %10s %10s %8s\n' "" "ms" "designed" "at timers" "ratio"
printf '%-34s %8d\n' "process start to exit" "$(m click_run || echo 0)"
row "click taken to exit" "$(m click_taken || true)" all
row "  click taken to 1 %" "$(m to1 || true)" to1
row "  1 % to 94 %" "$(m to94 || true)" to94
row "  94 % to 95 % (the worker's end)" "$(m to95 || true)" to95
row "  95 % to finish notice" "$(m tonotice || true)" tonotice
row "  finish notice shown to hidden" "$(m notice_shown || true)" notice
row "  notice hidden to process exit" "$(m hidden_exit || true)" none
echo
echo "Designed: progress page fade-in 18 ticks of 1 ms, 304 progress ticks of 30 ms, fade-out"
echo "18 of 1 ms; finish notice 18 of 20 ms, 500 ms at its fullest, 18 of 66 ms. Timers here"
echo "(mean period of idle 1, 20, 30, 66 ms timers): $p1, $p20, $p30, $p66 ms. \"Click taken\" is"
echo "the first page's second fade-out step, one timer period after the click reached it;"
echo "the percentages are those the progress page posts to its watchers (the probe is one)."
