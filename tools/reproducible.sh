#!/usr/bin/env bash
# Builds the shipped 32-bit setup.exe twice from this checkout and compares the results byte
# for byte: setup.exe, every program it carries, and their debug files (the programs hold
# their checksums). Each build has a copy of the sources and a build tree of its own, and
# the folders of the two have different names, so that no path can slip into the bytes
# unnoticed. Both copies come from one snapshot of the checkout, taken first, so that an
# edit made while the builds run cannot tell them apart.
#   tools/reproducible.sh [work dir] [cmake -D options, as given to tools/build.sh]
# The work dir (default build/reproducible) is removed first; the trees are kept when the
# builds differ, so that the files can be compared.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work="$root/build/reproducible"
if [ $# -gt 0 ] && [[ $1 != -* ]]; then
    work=$1
    shift
fi
rm -rf "$work"
mkdir -p "$work/snapshot"
# The checkout's files, committed or not, without the build trees (.gitignore keeps them out).
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$root" ls-files -z --cached --others --exclude-standard |
        (cd "$root" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
        tar -C "$root" --null -T - -cf - | tar -C "$work/snapshot" -xf -
else
    tar -C "$root" --exclude='./build*' -cf - . | tar -C "$work/snapshot" -xf -
fi
# Different lengths too: a path that leaked in would shift what follows it.
sources=("$work/a-src" "$work/second-source-copy")
trees=("$work/a-build" "$work/second-build-tree")

for i in 0 1; do
    start=$SECONDS
    cp -a "$work/snapshot" "${sources[$i]}"
    tree=${trees[$i]}
    cmake -S "${sources[$i]}" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="${sources[$i]}/cmake/toolchain-mingw32.cmake" -DVELORA_TESTS=OFF "$@" >"$tree.log" 2>&1 ||
        { cat "$tree.log"; exit 1; }
    cmake --build "$tree" --target setup >>"$tree.log" 2>&1 || { cat "$tree.log"; exit 1; }
    echo "built $tree in $((SECONDS - start)) s"
done

status=0
compared=0
cd "${trees[0]}"
while IFS= read -r file; do
    compared=$((compared + 1))
    if [ ! -f "${trees[1]}/$file" ]; then
        echo "DIFFERENT $file: missing in ${trees[1]}"
        status=1
    elif ! cmp -s "$file" "${trees[1]}/$file"; then
        echo "DIFFERENT $file: $(cmp -l "$file" "${trees[1]}/$file" | wc -l) bytes, first at offsets" \
            "$(cmp -l "$file" "${trees[1]}/$file" | head -n 5 | awk '{printf "%d ", $1 - 1}')"
        status=1
    fi
done < <(find bin standins uninstaller -type f \( -name '*.exe' -o -name '*.dll' -o -name '*.debug' \) | sort)

if [ $compared -eq 0 ] || [ ! -f bin/setup.exe ]; then
    echo "nothing was built to compare"
    exit 1
fi
if [ $status -eq 0 ]; then
    echo "identical: $compared files, setup.exe $(stat -c %s bin/setup.exe) bytes, sha256 $(sha256sum bin/setup.exe | cut -c1-64)"
    rm -rf "$work"
fi
exit $status
