#!/usr/bin/env bash
# Benchmark: our installer, its payload stored as is and packed with LZMA, against NSIS
# installers (zlib and lzma, solid) of the same files, on two payloads: the release list with
# its samples scaled to about 30 MB (synthetic), and 150 of Wine's own 64-bit PE libraries
# (realistic). For each it prints, side by side, installer size, median wall time of a silent
# install, peak memory of the installer process, and the worker's own time without the fixed
# pauses; then the extraction step against a plain copy. Then the wizard: the time to its first
# page against the smallest program that shows a window, and the one-click install from start
# to end against its designed length. Between them, our silent uninstall of the synthetic payload
# against the NSIS uninstaller of the same files.
#   tools/bench/run.sh [rounds]          (default 5)
# VELORA_BENCH_MB sizes the synthetic payload; VELORA_BENCH_BLOCKS lists block sizes (MiB)
# whose packed size is measured on the realistic payload (default "1 4 8 16 32");
# VELORA_BENCH_PARTS picks parts (default "synthetic realistic uninstall blocks extract
# wizard"; the wizard and the uninstaller build the synthetic payload's programs if needed;
# "sizes" builds the realistic payload's installers, ours as shipped (32-bit) and NSIS's,
# and prints their sizes without installing them).
# VELORA_BENCH_BEFORE=<commit> adds that commit's two installers to every round of the first
# page, built from the same payload, to show a change's effect under the same load.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rounds=${1:-5}
work=${VELORA_BENCH_DIR:-$root/build-bench}
target_mb=${VELORA_BENCH_MB:-30}
block_sizes=${VELORA_BENCH_BLOCKS:-1 4 8 16 32}
parts=" ${VELORA_BENCH_PARTS:-synthetic realistic uninstall blocks extract wizard} "
part() { [[ "$parts" == *" $1 "* ]]; }
wine_libs=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
# NSIS is needed for the benchmark alone; `time` measures peak memory.
"$root/tools/deps.sh" nsis time
. "$root/tools/require.sh"
# first_page_probe clicks with xdotool; taskset (util-linux) keeps a run on one processor.
require "${require_build[@]}" "${require_wine[@]}" xdotool:xdotool makensis:nsis /usr/bin/time:time \
    x86_64-w64-mingw32-strip:binutils-mingw-w64-x86-64 x86_64-w64-mingw32-objdump:binutils-mingw-w64-x86-64 \
    taskset:util-linux "$wine_libs/kernel32.dll:wine64"
mkdir -p "$work/synthetic" "$work/realistic/files"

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
    }' "$root/payload/release/files.txt" >"$work/synthetic/files.txt"

# Wine's libraries of 300 KB to 3.5 MB, in name order, the first 150: real program code,
# about 157 MB with Debian's wine64 8.0.
: >"$work/realistic/files.txt"
for file in $(cd "$wine_libs" && ls | LC_ALL=C sort); do
    size=$(stat -c %s "$wine_libs/$file")
    [ "$size" -ge 300000 ] && [ "$size" -le 3500000 ] || continue
    cmp -s "$wine_libs/$file" "$work/realistic/files/$file" || cp "$wine_libs/$file" "$work/realistic/files/$file"
    printf '%s\tfiles/%s\n' "$file" "$file" >>"$work/realistic/files.txt"
    [ "$(wc -l <"$work/realistic/files.txt")" -lt 150 ] || break
done

echo "== fresh Wine prefix"
wine_dir="$work/wine"
"$root/tools/wine-prefix.sh" "$wine_dir" >/dev/null
trap '"$root/tools/wine-prefix.sh" --stop "$wine_dir"' EXIT
wine_run=("$root/tools/wine-run.sh" "$wine_dir")
run() { "${wine_run[@]}" "$@"; }
cdrive="$wine_dir/prefix/drive_c"
mkdir -p "$cdrive/bench"

# Wall time of one command (a program, not a shell function) in milliseconds; its peak resident
# memory (KiB) goes to $work/rss.
wall() {
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds() { awk -v ms="$1" 'BEGIN { printf "%.1f", ms / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
declare -A times rss

# Our installers of one payload, stored and LZMA-packed, stripped as shipped, with the
# benchmark's programs.
build_ours() {
    local name=$1 tree="$work/$1/win64" start
    [ -z "${built[$name]:-}" ] || return 0
    built[$name]=1
    echo "== $name: building our installers (stored, then LZMA)"
    cmake -S "${source:-$root}" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DVELORA_TESTS=OFF \
        -DVELORA_PAYLOAD_LIST="$work/$name/files.txt" -UVELORA_LZMA_BLOCK_BYTES >/dev/null
    local kinds="stored lzma slow_report" kind
    if [ "$name" = before ]; then
        # Only the first page's two installers.
        kinds="lzma slow_report"
        cmake --build "$tree" --target setup_bench_lzma setup_bench_slow_report >/dev/null
    else
        start=$(date +%s%N)
        cmake --build "$tree" --target setup_bench_stored worker_bench_stored extract_bench \
            first_page_probe minimal_window >/dev/null
        times[$name-build-stored]=$((($(date +%s%N) - start) / 1000000))
        start=$(date +%s%N)
        cmake --build "$tree" --target setup_bench_lzma worker_bench_lzma setup_bench_slow_report >/dev/null
        times[$name-build-lzma]=$((($(date +%s%N) - start) / 1000000))
    fi
    # Measured as shipped: the build strips them and puts their resources on a page boundary,
    # which stripping here would undo; an earlier commit's build (VELORA_BENCH_BEFORE) left
    # them with their debug sections, and they are stripped here as then.
    for kind in $kinds; do
        if x86_64-w64-mingw32-objdump -h "$tree/bin/setup_bench_$kind.exe" | grep -q '\.debug_'; then
            x86_64-w64-mingw32-strip --strip-all -o "$tree/setup-$kind.exe" "$tree/bin/setup_bench_$kind.exe"
        else
            cp "$tree/bin/setup_bench_$kind.exe" "$tree/setup-$kind.exe"
        fi
    done
}
declare -A built

# The shipped 32-bit setup.exe of one payload, packed (the default), for the size table: what
# a publisher ships. This machine's kernel runs no 32-bit program, so the timed
# runs take the 64-bit build of the same sources and payload.
build_ours32() {
    local name=$1 tree="$work/$1/win32"
    [ -z "${built32[$name]:-}" ] || return 0
    built32[$name]=1
    echo "== $name: building the shipped 32-bit installer"
    local storage
    for storage in lzma; do
        cmake -S "$root" -B "$tree-$storage" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw32.cmake" -DVELORA_TESTS=OFF \
            -DVELORA_PAYLOAD_LIST="$work/$name/files.txt" -DVELORA_PAYLOAD_COMPRESSION=$storage \
            -UVELORA_LZMA_BLOCK_BYTES >/dev/null
        cmake --build "$tree-$storage" --target setup >/dev/null
        cp "$tree-$storage/bin/setup.exe" "$work/$name/setup32-$storage.exe"
    done
}
declare -A built32

# One payload: builds our installers and the NSIS ones, installs each `rounds` times; with
# "sizes" as second argument only builds them, for the size table.
bench_payload() {
    local name=$1 tree="$work/$1/win64" start kind sizes_only=${2:-}
    build_ours32 "$name"
    if [ -z "$sizes_only" ]; then
        build_ours "$name"
    fi

    # The payload as a folder, from the same sources the resources were made from.
    local staging="$work/$name/staging" sources="$work/$name/win32-lzma/generated/payload_sources.txt"
    rm -rf "$staging" && mkdir -p "$staging"
    while IFS=$'\t' read -r index path source; do
        mkdir -p "$staging/$(dirname "$path")"
        if [ "$source" = none ]; then : >"$staging/$path"; else cp "${source#Z:}" "$staging/$path"; fi
    done <"$sources"
    times[$name-bytes]=$(du -sb "$staging" | cut -f1)
    times[$name-files]=$(wc -l <"$sources")

    # The NSIS uninstaller deletes the same files and then the folders left empty, deepest
    # first, as ours does.
    local nsis_deletes nsis_rmdirs
    nsis_deletes=$(cut -f2 "$sources" | tr '/' '\\' | awk '{ print "    Delete \"$INSTDIR\\" $0 "\"" }')
    nsis_rmdirs=$(cut -f2 "$sources" | { grep / || true; } | tr '/' '\\' |
        awk '{ n = split($0, p, "\\"); d = ""; for (i = 1; i < n; i++) { d = d (i > 1 ? "\\" : "") p[i]; print i "\t" d } }' |
        sort -u | sort -t$'\t' -k1,1nr -s | cut -f2 | awk '!seen[$0]++ { print "    RMDir \"$INSTDIR\\" $0 "\"" }')

    echo "== $name: building NSIS installers of the same payload"
    local compressor
    for compressor in zlib lzma; do
        cat >"$work/$name/nsis-$compressor.nsi" <<NSI
Unicode true
Target amd64-unicode
SetCompressor /SOLID $compressor
Name "Velora"
OutFile "$work/$name/nsis-$compressor.exe"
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
        start=$(date +%s%N)
        makensis -V1 "$work/$name/nsis-$compressor.nsi"
        times[$name-build-nsis-$compressor]=$((($(date +%s%N) - start) / 1000000))
    done

    [ -z "$sizes_only" ] || return 0
    echo "== $name: $rounds silent installs each"
    local i
    for ((i = 1; i <= rounds; i++)); do
        rm -rf "$cdrive/bench/ours-"* "$cdrive/bench/nsis-zlib" "$cdrive/bench/nsis-lzma"
        # The six-argument form: no product start, no icons; only the installation itself.
        for kind in stored lzma; do
            times[$name-$kind]+="$(wall "${wine_run[@]}" "$tree/setup-$kind.exe" /s x "C:\\bench\\ours-$kind" 0 0) "
            rss[$name-$kind]+="$(cat "$work/rss") "
        done
        # The process kept on one processor decodes on one thread.
        times[$name-lzma1]+="$(wall taskset -c 0 "${wine_run[@]}" "$tree/setup-lzma.exe" /s x 'C:\bench\ours-lzma1' 0 0) "
        rss[$name-lzma1]+="$(cat "$work/rss") "
        for kind in zlib lzma; do
            times[$name-nsis-$kind]+="$(wall "${wine_run[@]}" "$work/$name/nsis-$kind.exe" /S) "
            rss[$name-nsis-$kind]+="$(cat "$work/rss") "
        done
    done
    rm -rf "$cdrive/bench/ours-"* "$cdrive/bench/nsis-zlib" "$cdrive/bench/nsis-lzma"
    for kind in stored lzma; do
        times[$name-worker-$kind]=$(run "$tree/bin/worker_bench_$kind.exe" "C:\\bench\\w-$kind" "$rounds" |
            tr -d '\r' | awk '$1 == "median:" { print int($5) }')
    done
    times[$name-worker-lzma1]=$(taskset -c 0 "$root/tools/wine-run.sh" "$wine_dir" \
        "$tree/bin/worker_bench_lzma.exe" 'C:\bench\w-lzma1' "$rounds" | tr -d '\r' |
        awk '$1 == "median:" { print int($5) }')
    local blocks
    blocks=$(run "$tree/bin/worker_bench_lzma.exe" 'C:\bench\w-probe' 0 | tr -d '\r')
    times[$name-threads]=$(echo "$blocks" |
        awk '$1 == "blocks" { sub(",", "", $2); print $2 " blocks, " $5 " decode threads" }')
    times[$name-per-block]=$(echo "$blocks" | awk '$1 == "decode" && $3 == "block:" { print $5 }')
}

m() { echo "${times[$1]}" | tr ' ' '\n' | grep . | median; }
peak() { echo "${rss[$1]}" | tr ' ' '\n' | grep . | sort -n | tail -1 | awk '{ printf "%.0f", $1 / 1024 }'; }

report_payload() {
    local name=$1 tree="$work/$1/win64" row label file ms worker
    local stored=$(m "$name-stored")
    echo
    echo "Payload $name: ${times[$name-files]} files, ${times[$name-bytes]} bytes; LZMA ${times[$name-threads]};"
    echo "$rounds rounds each; medians of wall time, largest peak resident memory of the process"
    printf '%-36s %12s %9s %9s %8s %11s\n' "installer" "bytes" "install" "vs ours" "peak" "worker"
    printf '%-36s %12s %9s %9s %8s %11s\n' "" "" "ms" "stored" "MiB" "ms, no pauses"
    for row in "stored|ours, stored (64-bit)|$tree/setup-stored.exe|worker-stored" \
        "lzma|ours, LZMA, all threads|$work/$name/setup32-lzma.exe|worker-lzma" \
        "lzma1|ours, LZMA, one processor|$work/$name/setup32-lzma.exe|worker-lzma1" \
        "nsis-zlib|NSIS zlib (solid)|$work/$name/nsis-zlib.exe|" \
        "nsis-lzma|NSIS lzma (solid)|$work/$name/nsis-lzma.exe|"; do
        IFS='|' read -r key label file worker <<<"$row"
        ms=$(m "$name-$key")
        printf '%-36s %12d %9d %9.2f %8s %11s\n' "$label" "$(stat -c %s "$file")" "$ms" \
            "$(awk -v a="$ms" -v b="$stored" 'BEGIN { print a / b }')" "$(peak "$name-$key")" \
            "${worker:+${times[$name-$worker]}}"
    done
    local lzma=$(m "$name-lzma") nsis_lzma=$(m "$name-nsis-lzma")
    echo "Bytes: ours the shipped 32-bit setup.exe (the timed runs use the 64-bit build of the same sources:" \
        "$(stat -c %s "$tree/setup-lzma.exe") bytes packed); NSIS Target amd64-unicode (its x86-unicode stub is as large)"
    size_line "$name"
    echo "Our worker ${times[$name-worker-lzma]} ms against NSIS lzma's whole install $nsis_lzma ms" \
        "($(ratio "${times[$name-worker-lzma]}" "$nsis_lzma"))"
    echo "Decoding one block on one thread: median ${times[$name-per-block]:-?} ms (decoding alone takes about" \
        "blocks / threads x this)"
    echo "Build: ours stored $(seconds "${times[$name-build-stored]}") s (with the build of the" \
        "installer itself), then LZMA packing and link $(seconds "${times[$name-build-lzma]}") s;" \
        "makensis zlib $(seconds "${times[$name-build-nsis-zlib]}") s, lzma $(seconds "${times[$name-build-nsis-lzma]}") s"
}

# The shipped 32-bit LZMA installer against NSIS lzma's, bytes and ratio: the size goal is 1.01.
size_line() {
    local name=$1 ours theirs
    ours=$(stat -c %s "$work/$name/setup32-lzma.exe")
    theirs=$(stat -c %s "$work/$name/nsis-lzma.exe")
    echo "Shipped 32-bit LZMA installer against NSIS lzma: $ours bytes against $theirs" \
        "($(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.4f", a / b }')); the packed blocks" \
        "$(cat "$work/$name/win32-lzma/generated/lzma/"block*.lzma | wc -c) bytes," \
        "everything else $((ours - $(cat "$work/$name/win32-lzma/generated/lzma/"block*.lzma | wc -c)))"
}

if part synthetic; then bench_payload synthetic; fi
if part realistic; then bench_payload realistic; fi
# Sizes alone, without the timed installs: VELORA_BENCH_PARTS="sizes".
if part sizes && ! part realistic; then
    bench_payload realistic sizes
    echo
    echo "Installer bytes, realistic payload: ${times[realistic-files]} files, ${times[realistic-bytes]} bytes"
    printf '%-36s %12s\n' "installer" "bytes"
    printf '%-36s %12d\n' "ours, shipped 32-bit, LZMA" "$(stat -c %s "$work/realistic/setup32-lzma.exe")"
    printf '%-36s %12d\n' "NSIS zlib (solid)" "$(stat -c %s "$work/realistic/nsis-zlib.exe")"
    printf '%-36s %12d\n' "NSIS lzma (solid)" "$(stat -c %s "$work/realistic/nsis-lzma.exe")"
    size_line realistic
fi

# Uninstalling the synthetic payload (the release list, whose Uninstall.exe is ours): ours
# silently ("-s", which waits for its temporary copy) against the NSIS uninstaller of the zlib
# build, run in place ("_?=") so that it is waited for.
if part synthetic && part uninstall; then
    for ((i = 1; i <= rounds; i++)); do
        rm -rf "$cdrive/bench/ours" "$cdrive/bench/nsis-zlib"
        run "$work/synthetic/win64/setup-stored.exe" /s x 'C:\bench\ours' 0 0 >/dev/null 2>&1 || true
        run "$work/synthetic/nsis-zlib.exe" /S >/dev/null 2>&1 || true
        times[un_ours]+="$(wall "${wine_run[@]}" 'C:\bench\ours\Uninstall.exe' -s) "
        times[un_nsis]+="$(wall "${wine_run[@]}" 'C:\bench\nsis-zlib\nsis-uninstall.exe' /S '_?=C:\bench\nsis-zlib') "
        # A folder removed whole is no error here.
        left_ours=$({ find "$cdrive/bench/ours" -type f 2>/dev/null || true; } | wc -l)
        left_nsis=$({ find "$cdrive/bench/nsis-zlib" -type f 2>/dev/null || true; } | wc -l)
    done
fi
# Wine's own start-up, to read the others against.
for ((i = 1; i <= rounds; i++)); do
    times[empty]+="$(wall "${wine_run[@]}" cmd /c exit) "
done

if part synthetic; then report_payload synthetic; fi
if part realistic; then report_payload realistic; fi
echo
printf '%-36s %9d ms\n' "wine start-up alone (cmd /c exit)" "$(m empty)"
if part synthetic && part uninstall; then
    echo
    un_ours=$(m un_ours); un_nsis=$(m un_nsis)
    echo "Uninstalling the synthetic payload; medians of wall time"
    printf '%-36s %9s %9s\n' "uninstaller" "ms" "vs ours"
    printf '%-36s %9d %9s\n' "ours (Uninstall.exe -s)" "$un_ours" "1.00"
    printf '%-36s %9d %9.2f\n' "NSIS (uninstaller /S _?=)" "$un_nsis" "$(awk -v a="$un_nsis" -v b="$un_ours" 'BEGIN { print a / b }')"
    echo "Files left after the last round: ours $left_ours, NSIS $left_nsis (run in place, NSIS's"
    echo "uninstaller cannot delete its own file). Ours runs the four recorded commands first, each a"
    echo "process start."
fi
echo "The silent runs include Wine's start-up, the worker's fixed pauses (1000 ms before extraction,"
echo "200 ms after the manifest) and the entry point's polling every 1000 ms, which rounds the end"
echo "of the worker up to a whole second; \"worker\" is the worker alone, in-process, without the"
echo "fixed pauses (tools/bench/worker_bench.cpp)."

if part realistic && part blocks; then
    echo
    echo "Packed size of the realistic payload by LZMA block size (payloadpack, all threads):"
    printf '%-12s %8s %14s %10s\n' "block MiB" "blocks" "packed bytes" "pack s"
    for mib in $block_sizes; do
        out="$work/blocks/$mib"
        rm -rf "$out" && mkdir -p "$out"
        start=$(date +%s%N)
        "$work/realistic/win64/host/payloadpack" lzma "$work/realistic/win64/generated/payload_pack.txt" \
            "$out/table.bin" "$out" "$out/blocks.rc" $((mib * 1048576))
        elapsed=$((($(date +%s%N) - start) / 1000000))
        printf '%-12s %8d %14d %10s\n' "$mib" "$(ls "$out"/block*.lzma | wc -l)" \
            "$(cat "$out"/block*.lzma | wc -c)" "$(seconds "$elapsed")"
    done
fi

if part synthetic && part extract; then
    echo
    echo "Extraction step alone against a plain copy (synthetic payload, inside Wine, $rounds rounds):"
    cp -r "$work/synthetic/staging" "$cdrive/bench/staging"
    run "$work/synthetic/win64/bin/extract_bench.exe" 'C:\bench\x-ours' 'C:\bench\x-copy' 'C:\bench\staging' "$rounds"
fi

# ---- the wizard
part wizard || exit 0
build_ours synthetic
before=${VELORA_BENCH_BEFORE:-}
if [ -n "$before" ]; then
    # The earlier sources, built as the current ones are, into a tree of their own; taken
    # out again only for another commit, so that a second run builds nothing.
    commit=$(git -C "$root" rev-parse "$before^{commit}")
    if [ "$(cat "$work/before-src/.commit" 2>/dev/null)" != "$commit" ]; then
        # Its tree too: the files come out with the commit's times, older than what that tree
        # built from another commit, which would then count as up to date.
        rm -rf "$work/before-src" "$work/before" && mkdir -p "$work/before-src"
        git -C "$root" archive "$commit" | tar -x -C "$work/before-src"
        echo "$commit" >"$work/before-src/.commit"
    fi
    mkdir -p "$work/before"
    cp "$work/synthetic/files.txt" "$work/before/files.txt"
    source="$work/before-src" build_ours before
fi

# Xvfb has no window manager. Wine's X11 driver hands top-level windows to one by default and,
# when such a window is hidden, waits 2 s for it to be withdrawn, which never happens here;
# on Windows nothing waits. Unmanaged windows keep that wait out of the figures.
run reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null

# NSIS's Modern UI 2 welcome page, the usual installer's first page: one small file to install.
mkdir -p "$work/mui2"
printf 'velora\n' >"$work/mui2/one.txt"
cat >"$work/mui2/mui2.nsi" <<NSI
Unicode true
Target amd64-unicode
!include MUI2.nsh
Name "Velora"
OutFile "$work/mui2/nsis-mui2.exe"
RequestExecutionLevel admin
InstallDir "C:\\bench\\nsis-mui2"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
Section
    SetOutPath "\$INSTDIR"
    File "$work/mui2/one.txt"
SectionEnd
NSI
makensis -V1 "$work/mui2/mui2.nsi"

# A Linux path as Wine shows it; Wine prints lines of console programs with CR LF.
winpath() { echo "Z:${1//\//\\}"; }
probe() { run "$work/synthetic/win64/first_page_probe.exe" "$@" 2>/dev/null | tr -d '\r' || true; }
field() { awk -v name="$1" '$1 == name { print $2 }'; }
# When the probe's output `out` says the progress page first showed percentage $1.
percent() { echo "$out" | awk -v p="$1" '$1 == "percent" && $2 == p { print $3 }'; }
# The shipped storage, LZMA.
setup_win=$(winpath "$work/synthetic/win64/setup-lzma.exe")
slow_win=$(winpath "$work/synthetic/win64/setup-slow_report.exe")

# All four in each round, so that they share the machine's load alike.
for ((i = 1; i <= rounds; i++)); do
    times[page]+="$(probe "$setup_win" | field visible) "
    times[page_slow]+="$(VELORA_STANDIN_REPORTER_SLEEP_MS=700 probe "$slow_win" | field visible) "
    times[mui2]+="$(probe --any-window "$(winpath "$work/mui2/nsis-mui2.exe")" | field visible) "
    times[minimal]+="$(probe "$(winpath "$work/synthetic/win64/minimal_window.exe")" | field visible) "
    if [ -n "$before" ]; then
        times[before]+="$(probe "$(winpath "$work/before/win64/setup-lzma.exe")" | field visible) "
        times[before_slow]+="$(VELORA_STANDIN_REPORTER_SLEEP_MS=700 probe "$(winpath "$work/before/win64/setup-slow_report.exe")" |
            field visible) "
    fi
done
page=$(m page || true); page_slow=$(m page_slow || true); mui2=$(m mui2 || true); minimal=$(m minimal || true)
# Each round's lead over the plain window of the same round: the load changes from round to
# round, and a round's four runs share it.
lead() {
    paste -d' ' <(echo "${times[$1]}" | tr ' ' '\n' | grep .) <(echo "${times[minimal]}" | tr ' ' '\n' | grep .) |
        awk '{ print $1 - $2 }' | median
}
echo
echo "First page on screen: process start to the first page (for NSIS its window) visible with"
echo "alpha above 0; medians of $rounds rounds, each round running all four"
printf '%-44s %8s %16s %14s\n' "program" "ms" "after the plain" "in its round"
printf '%-44s %8d %16d %14d\n' "ours, release reporter" "${page:-0}" "$((${page:-0} - ${minimal:-0}))" "$(lead page)"
printf '%-44s %8d %16d %14d\n' "ours, test build, reporter taking 700 ms" "${page_slow:-0}" \
    "$((${page_slow:-0} - ${minimal:-0}))" "$(lead page_slow)"
printf '%-44s %8d %16d %14d\n' "NSIS MUI2 welcome page" "${mui2:-0}" "$((${mui2:-0} - ${minimal:-0}))" "$(lead mui2)"
if [ -n "$before" ]; then
    printf '%-44s %8d %16d %14d\n' "before ($before), release reporter" "$(m before)" \
        "$(($(m before) - ${minimal:-0}))" "$(lead before)"
    printf '%-44s %8d %16d %14d\n' "before ($before), reporter taking 700 ms" "$(m before_slow)" \
        "$(($(m before_slow) - ${minimal:-0}))" "$(lead before_slow)"
fi
printf '%-44s %8d %16s %14s\n' "one plain window (minimal_window)" "${minimal:-0}" "0" "0"
echo "\"In its round\": the median over the rounds of the lead over the plain window run in that round."
echo "Every round: ours $(echo "${times[page]}" | tr -s ' '), slow reporter $(echo "${times[page_slow]}" | tr -s ' '),"
echo "NSIS $(echo "${times[mui2]}" | tr -s ' '), plain $(echo "${times[minimal]}" | tr -s ' ')"
[ -z "$before" ] || echo "before $(echo "${times[before]}" | tr -s ' '), before with the slow reporter $(echo "${times[before_slow]}" | tr -s ' ')"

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

# The chain from the click: the progress page fades in, runs 304 ticks and fades out, then
# the finish notice fades in, holds and fades out; a fade takes its first step when it starts
# and 17 more on its timer. The first page's fade-out runs alongside the progress page's
# fade-in, on the same thread. A percentage p is first shown
# on progress tick 3p; 94 % holds until the worker has ended.
design() { awk -v p1="$1" -v p20="$2" -v p30="$3" -v p66="$4" -v part="$5" 'BEGIN {
    d["to1"] = 17 * p1 + 3 * p30; d["to94"] = 279 * p30; d["to95"] = 3 * p30; d["tonotice"] = 19 * p30 + 17 * p1
    d["notice"] = 17 * p20 + 500 + 17 * p66; d["none"] = 0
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
echo "Designed: progress page fade-in 17 ticks of 1 ms after its first step, 304 progress ticks"
echo "of 30 ms, fade-out 17 of 1 ms; finish notice 17 of 20 ms, 500 ms at its fullest, 17 of 66 ms. Timers here"
echo "(mean period of idle 1, 20, 30, 66 ms timers): $p1, $p20, $p30, $p66 ms. \"Click taken\" is"
echo "the first page's second fade-out step, one timer period after the click reached it;"
echo "the percentages are those the progress page posts to its watchers (the probe is one)."
echo "Wine's windows are unmanaged here (X11 Driver, Managed N): with no window manager on Xvfb,"
echo "Wine would otherwise wait 2 s at each hidden page for one (click to 1 %, hidden to exit)."
