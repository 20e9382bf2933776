#!/usr/bin/env bash
# A fuzzing campaign over the native tree's libFuzzer targets: builds them, runs each for the
# given minutes (one after another, one process at a time), and reports per target the
# executions, libFuzzer's final coverage (cov, ft), the corpus size and the findings.
#   tools/fuzz.sh [minutes-per-target] [target...]      (default: 10 minutes, every target)
# The corpus of each target stays in <build>/native/fuzz-corpus/<target> from one campaign to
# the next; findings (crash-, leak-, timeout-, oom-, slow-unit- files) go to
# <build>/native/fuzz-findings/<target>/, the full logs to <build>/native/fuzz-logs/.
# <build> is $VELORA_BUILD_DIR or build/. Exits 1 when a target has a finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fuzz_dir="$root/tests/native/fuzz"

minutes=${1:-10}
[ $# -gt 0 ] && shift
if ! [[ $minutes =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: ${0##*/} [minutes-per-target] [target...]" >&2
    exit 2
fi

if [ -f "$root/tools/require.sh" ]; then
    # shellcheck source=tools/require.sh
    source "$root/tools/require.sh"
    require "${require_fuzz[@]:-clang++:clang}" cmake:cmake ninja:ninja-build
elif ! command -v clang++ >/dev/null 2>&1; then
    echo "${0##*/}: missing command clang++ (Debian package clang)" >&2
    exit 1
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in "$fuzz_dir"/fuzz_*.cpp; do
        name=${source##*/}
        targets+=("${name%.cpp}")
    done
fi
for target in "${targets[@]}"; do
    if [ ! -f "$fuzz_dir/$target.cpp" ]; then
        echo "${0##*/}: no fuzz target $target (tests/native/fuzz/$target.cpp)" >&2
        exit 2
    fi
done

build="${VELORA_BUILD_DIR:-$root/build}/native"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
build_targets=()
for target in "${targets[@]}"; do
    build_targets+=("${target}_build")
done
cmake --build "$build" --target "${build_targets[@]}"

# libFuzzer stops at its first finding; the target then starts again on the rest of its time,
# its corpus intact, up to this many times, so one finding does not end a long campaign.
max_starts=5
report=()
found_any=0
for target in "${targets[@]}"; do
    corpus="$build/fuzz-corpus/$target"
    findings="$build/fuzz-findings/$target"
    log="$build/fuzz-logs/$target.log"
    mkdir -p "$corpus" "$findings" "${log%/*}"
    : >"$log"
    inputs=()
    for folder in "$fuzz_dir/seeds/$target" "$fuzz_dir/regressions/$target"; do
        [ -d "$folder" ] && inputs+=("$folder")
    done
    before=$(find "$findings" -type f | sort)

    echo "== $target: $minutes min, corpus $corpus"
    deadline=$((SECONDS + minutes * 60))
    starts=0 executions=0 cov=- ft=-
    while [ $starts -lt $max_starts ] && [ $SECONDS -lt $deadline ]; do
        starts=$((starts + 1))
        run_log="$build/fuzz-logs/$target.run"
        status=0
        "$build/tests/native/$target" -max_total_time=$((deadline - SECONDS)) -print_final_stats=1 \
            -artifact_prefix="$findings/" -timeout=10 -max_len=1024 -use_value_profile=1 \
            "$corpus" "${inputs[@]}" >"$run_log" 2>&1 || status=$?
        cat "$run_log" >>"$log"
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run_log" | tail -1)
        executions=$((executions + ${runs:-0}))
        last=$(grep -E '^#[0-9]+.* cov: ' "$run_log" | tail -1 || true)
        if [ -n "$last" ]; then
            cov=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<<"$last")
            ft=$(sed -E 's/.* ft: ([0-9]+).*/\1/' <<<"$last")
        fi
        [ $status -eq 0 ] && break
        grep -E 'property broken|ERROR: |SUMMARY: ' "$run_log" | head -3 | sed 's/^/   /'
    done
    rm -f "$build/fuzz-logs/$target.run"

    new=$(comm -13 <(echo "$before") <(find "$findings" -type f | sort) | grep -c . || true)
    total=$(find "$findings" -type f | grep -c . || true)
    corpus_size=$(find "$corpus" -type f | grep -c . || true)
    [ "$new" -gt 0 ] && found_any=1
    line=$(printf '%-22s %4s %12s %6s %7s %7s %4s/%-5s' "$target" "$minutes" "$executions" "$cov" "$ft" \
        "$corpus_size" "$new" "$total")
    # Also said at once: a campaign cut short still leaves its finished targets in the log.
    echo "   $line"
    report+=("$line")
done

echo
printf '%-22s %4s %12s %6s %7s %7s %s\n' target min executions cov ft corpus "findings new/all"
printf '%s\n' "${report[@]}"
if [ $found_any -ne 0 ]; then
    echo "findings: $build/fuzz-findings/<target>/ (reproduce: $build/tests/native/<target> <file>)"
    exit 1
fi
