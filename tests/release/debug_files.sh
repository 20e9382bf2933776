#!/usr/bin/env bash
# The shipped programs carry no debug information; gdb finds it in the debug file beside
# each program through the link the program keeps, and finds the sources from the checkout.
#   debug_files.sh <source dir> <objdump> <program>=<function>=<source file> ...
# <function> is a function of the program whose debug information names <source file>
# (relative to the checkout).
set -euo pipefail
source_dir=$1
objdump=$2
shift 2
if ! command -v gdb >/dev/null; then
    echo "gdb is needed to load the debug files" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for row in "$@"; do
    IFS='=' read -r program function source <<<"$row"
    program=$(realpath "$program")
    name=$(basename "$program")
    row_ok=1
    fail() {
        echo "FAIL $name: $*"
        row_ok=0
        status=1
    }
    sections=$("$objdump" -h "$program")
    if grep -qE ' \.(debug_|stab)' <<<"$sections"; then
        fail "debug sections left in the program"
    fi
    if ! grep -q ' \.gnu_debuglink' <<<"$sections"; then
        fail "no link to a debug file"
    fi
    if ! "$objdump" -h "$program.debug" 2>/dev/null | grep -q ' \.debug_info'; then
        fail "${name}.debug holds no debug information"
    fi

    # gdb checks the debug file's checksum against the link, so a stale file is not taken.
    query=(gdb -nx -batch -ex "info functions ^${function}")
    found=$("${query[@]}" "$program" 2>&1 || true)
    if ! grep -qF "File ./${source}:" <<<"$found"; then
        fail "gdb does not place ${function} in ${source}:"$'\n'"$found"
    fi
    # The same program without its debug file beside it: nothing of it is left to find.
    alone_dir=$(mktemp -d -p "$work")
    cp "$program" "$alone_dir/"
    alone=$("${query[@]}" "$alone_dir/$name" 2>&1 || true)
    if grep -qF "File ./${source}:" <<<"$alone"; then
        fail "the program alone still tells gdb where ${function} is"
    fi

    # Sources are named relative to the checkout, whatever the build folders were called.
    listing=$(cd "$source_dir" && gdb -nx -batch -ex "list ./${source}:1,1" "$program" 2>&1 || true)
    expected=$(printf '1\t%s' "$(head -n 1 "$source_dir/$source")")
    if [ "$listing" != "$expected" ]; then
        fail "gdb run from the checkout does not show ${source}: ${listing}"
    fi
    if [ $row_ok -eq 1 ]; then
        echo "ok $name: stripped, ${name}.debug loads, ${function} in ${source}"
    fi
done
exit $status
