#!/usr/bin/env bash
# The shipped 32-bit programs, as shipped, under 32-bit Wine run by QEMU (tools/wine32.sh):
#   shipped_32bit_test.sh CASE WINE_DIR SETUP_EXE PAYLOAD_SOURCES [LZMA_SETUP_EXE] [SHOTS_DIR] [DAMAGE_SAMPLE] [TEST_EXE]
# DAMAGE_SAMPLE: a file whose bytes SETUP_EXE carries as they are (a packed block of the shipped
# build, or a stored payload file); damaged_refused flips a byte of its copy inside setup.exe.
# CASE: prefix (the fixture), silent_install_uninstall, lzma_parallel, damaged_refused,
# wizard_one_click, arithmetic (runs TEST_EXE, a 32-bit GoogleTest program).
# Checks are made from the Linux side for files (byte for byte against the payload's sources)
# and by Wine's own 32-bit reg.exe for the registry, which sees what a 32-bit process on 32-bit
# Windows sees. Exit 77 (skipped, with the reason) only when the emulation itself does not run:
# the prefix fixture found that not even Wine's own programs start.
set -uo pipefail
case_name=$1 wine_dir=$(realpath "$2") setup=$(realpath "$3") sources=$(realpath "$4")
lzma_setup=${5:+$(realpath "$5")} shots=${6:-} damage_sample=${7:-} test_exe=${8:+$(realpath "$8")}
root=$(cd "$(dirname "$0")/../.." && pwd)
wine32="$root/tools/wine32.sh"
drive_c="$wine_dir/prefix/drive_c"
folder="$drive_c/Program Files/velora"
win_folder='C:\Program Files\velora'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\velora'
vendor_key='HKLM\Software\morva\velora'
failures=0
# Programs an installer starts (the product) run on and would hold this script's output open.
installer_log="$wine_dir/programs.log"

# The fixture: a fresh prefix. When it cannot be made and not even Wine's own cmd.exe starts,
# the emulation does not run here: the reason is kept for the cases, which are skipped.
if [ "$case_name" = prefix ]; then
    rm -f "$wine_dir/unavailable"
    start=$SECONDS
    if "$wine32" prefix "$wine_dir"; then
        echo "32-bit prefix made in $((SECONDS - start)) s"
        exit 0
    fi
    probe=$(cd "$wine_dir" && "$wine32" run "$wine_dir" cmd /c echo probe 2>&1 | tail -3)
    if ! grep -q '^probe' <<<"$probe"; then
        echo "32-bit Wine under QEMU does not start a program: $probe" | tr '\r\n' '  ' >"$wine_dir/unavailable"
        echo "SKIPPED: $(cat "$wine_dir/unavailable")"
        exit 77
    fi
    echo "FAIL: the 32-bit prefix was not made, though Wine starts programs"
    exit 1
fi

if [ -f "$wine_dir/unavailable" ]; then
    echo "SKIPPED: 32-bit Wine does not run on this machine: $(cat "$wine_dir/unavailable")"
    exit 77
fi

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# Windows programs run with their current folder on C: inside the prefix.
run32() { (cd "$drive_c" && "$wine32" run "$wine_dir" "$@"); }
# The registry as a 32-bit process sees it; CRs dropped.
reg_value() { run32 reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }
key_exists() { run32 reg query "$1" >/dev/null 2>&1; }

# A clean machine for the case: no installation, no registration, no product running.
clean() {
    # An installation left behind may have its product running: its own uninstaller closes it.
    [ -f "$folder/Uninstall.exe" ] && run32 "$win_folder\\Uninstall.exe" -s </dev/null >>"$installer_log" 2>&1
    rm -rf "$folder" "$drive_c/windows/install.log"
    run32 reg delete "$uninstall_key" /f >/dev/null 2>&1
    run32 reg delete 'HKLM\Software\morva' /f >/dev/null 2>&1
}

# Every payload file in place with its source's bytes, the uninstaller's manifest beside them.
check_installed() {
    local index rel source missing=0 differ=0
    while IFS=$'\t' read -r index rel source; do
        source=${source#Z:}
        # A file the list names without a source is carried empty.
        [ "$source" = none ] && source=/dev/null
        if [ ! -f "$folder/$rel" ]; then
            missing=$((missing + 1))
            [ $missing -le 5 ] && fail "not installed: $rel"
        elif ! cmp -s "$folder/$rel" "$source"; then
            differ=$((differ + 1))
            [ $differ -le 5 ] && fail "differs from its source: $rel"
        fi
    done <"$sources"
    [ -f "$folder/uninstall.dat" ] || fail "no uninstall.dat"
    echo "payload: $(grep -c . "$sources") files checked, $missing missing, $differ different"
}

check_registered() {
    local want
    for want in "DisplayName=Velora" "InstallLocation=$win_folder" "DisplayIcon=$win_folder\\velora.exe" \
        "UninstallString=\"$win_folder\\Uninstall.exe\"" "QuietUninstallString=\"$win_folder\\Uninstall.exe\" -s"; do
        local name=${want%%=*} value=${want#*=} got
        got=$(reg_value "$uninstall_key" "$name")
        [ "$got" = "$value" ] || fail "uninstall entry $name: '$got', expected '$value'"
    done
    local path
    path=$(reg_value "$vendor_key" path)
    [ "$path" = "$win_folder\\velora.exe" ] || fail "vendor key path: '$path'"
}

silent_install() {
    local exe=$1 code start=$SECONDS
    run32 "$exe" /s </dev/null >>"$installer_log" 2>&1
    code=$?
    echo "$(basename "$exe") /s: exit code $code after $((SECONDS - start)) s"
    [ $code -eq 2 ] || fail "silent run ended with $code, expected 2"
}

case $case_name in
    arithmetic)
        # Through a file: Wine's services, started on the way, live on and would hold a pipe open.
        run32 "$test_exe" --gtest_brief=1 </dev/null >"$wine_dir/arithmetic.log" 2>&1
        code=$?
        tr -d '\r' <"$wine_dir/arithmetic.log" | grep -v 'could not be mapped at preferred address' | tail -20
        [ $code -eq 0 ] || fail "the 32-bit build's arithmetic tables ended with $code"
        grep -q 'PASSED' "$wine_dir/arithmetic.log" || fail "the 32-bit test program reported no passed tests"
        ;;
    silent_install_uninstall)
        clean
        silent_install "$setup"
        check_installed
        check_registered
        # As the entry's QuietUninstallString names it (checked above), by its Windows path. The
        # product started at the end runs on; the uninstaller closes it itself.
        start=$SECONDS
        run32 "$win_folder\\Uninstall.exe" -s </dev/null >>"$installer_log" 2>&1
        echo "Uninstall.exe -s: exit code $? after $((SECONDS - start)) s"
        left=$(find "$folder" -type f 2>/dev/null | wc -l)
        [ "$left" -eq 0 ] || fail "$left files left after the quiet uninstall: $(find "$folder" -type f | head -3)"
        [ ! -d "$folder" ] || fail "the installation folder is still there"
        key_exists "$uninstall_key" && fail "the uninstall entry is still there"
        key_exists "$vendor_key" && fail "the vendor key is still there"
        ;;
    lzma_parallel)
        # Small blocks, many more than the two processors: the worker threads decode them at once.
        clean
        echo "processors: $(nproc)"
        silent_install "$lzma_setup"
        check_installed
        check_registered
        clean
        ;;
    damaged_refused)
        # One byte of what the payload carries flipped: the copy must refuse before it writes anything.
        clean
        damaged="$drive_c/damaged/setup.exe"
        mkdir -p "${damaged%/*}" && cp "$setup" "$damaged"
        sample=$damage_sample
        if [ -z "$sample" ]; then
            IFS=$'\t' read -r _ _ sample < <(awk -F'\t' '$2 ~ /\.dll$/' "$sources" | tail -1)
            sample=${sample#Z:}
        fi
        size=$(stat -c %s "$sample")
        # 24 bytes from the middle on, where they hold no line feed: grep matches within lines.
        skip=$((size / 2))
        hex=$(od -An -v -tx1 -j $skip -N 24 "$sample" | tr -d ' \n')
        while grep -q '^\(..\)*0a' <<<"$hex" && [ $skip -lt $((size - 48)) ]; do
            skip=$((skip + 24))
            hex=$(od -An -v -tx1 -j $skip -N 24 "$sample" | tr -d ' \n')
        done
        pattern=$(sed 's/../\\x&/g' <<<"$hex")
        offset=$(LC_ALL=C grep -obUaP "$pattern" "$damaged" | head -1 | cut -d: -f1)
        if [ -z "$offset" ]; then
            fail "the bytes of $sample are not in setup.exe"
        else
            byte=$(od -An -tu1 -j "$offset" -N 1 "$damaged" | tr -d ' ')
            printf "\\x$(printf %02x $((byte ^ 0xff)))" | dd of="$damaged" bs=1 seek="$offset" conv=notrunc status=none
            echo "flipped the byte at $offset (inside ${sample##*/})"
            run32 "$damaged" /s </dev/null >>"$installer_log" 2>&1
            code=$?
            echo "damaged copy /s: exit code $code"
            # 1603, nothing installed; a shell started from Linux sees its low byte.
            [ $code -eq $((1603 & 0xff)) ] || fail "damaged copy ended with $code, expected 1603's low byte $((1603 & 0xff))"
            [ ! -e "$folder" ] || fail "the damaged copy wrote $(find "$folder" -type f | wc -l) files"
            key_exists "$uninstall_key" && fail "the damaged copy registered the product"
            grep -aq "installer damaged, nothing installed: " "$drive_c/windows/install.log" 2>/dev/null ||
                fail "no 'installer damaged' line in install.log"
        fi
        rm -rf "${damaged%/*}"
        ;;
    wizard_one_click)
        clean
        mkdir -p "$shots" && rm -f "$shots"/*.png
        display=$(cat "$wine_dir/display")
        x() { DISPLAY=$display xdotool "$@"; }
        shoot() {
            eval "$(x getwindowgeometry --shell "$1")"
            DISPLAY=$display import -window root -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$shots/$2.png"
            echo "screenshot: $shots/$2.png"
        }
        sized() {
            local id
            for id in $(x search --onlyvisible --pid "$1" 2>/dev/null); do
                [ "$id" = "${3:-}" ] && continue
                eval "$(x getwindowgeometry --shell "$id")"
                [ "${WIDTH}x$HEIGHT" = "$2" ] && { echo "$id"; return; }
            done
        }
        wait_for() {
            local id
            for _ in $(seq "$2"); do
                id=$(eval "$1")
                [ -n "$id" ] && { echo "$id"; return 0; }
                sleep 0.2
            done
            return 1
        }
        (cd "$drive_c" && exec "$wine32" run "$wine_dir" "$setup" </dev/null >>"$installer_log" 2>&1) &
        pid=$!
        start=$SECONDS
        if ! first=$(wait_for "x search --onlyvisible --pid $pid --name '^Velora\$' 2>/dev/null | head -1" 300); then
            fail "the first page did not appear within 60 s"
            kill "$pid" 2>/dev/null
        else
            echo "first page after $((SECONDS - start)) s"
            sleep 2
            shoot "$first" first_page
            eval "$(x getwindowgeometry --shell "$first")"
            # The middle of 一键安装, client (174,193)-(378,259); the page has no frame.
            x mousemove $((X + 276)) $((Y + 226)) click 1
            if ! progress=$(wait_for "sized $pid 550x400 $first" 150); then
                fail "no progress page after the click"
                kill "$pid" 2>/dev/null
            else
                sleep 3
                shoot "$progress" progress_page
                notice=$(wait_for "sized $pid 306x93" 300) && shoot "$notice" finish_notice ||
                    fail "the finish notice did not appear"
                wait "$pid"
                code=$?
                echo "wizard ended with $code after $((SECONDS - start)) s"
                [ $code -eq 0 ] || fail "the wizard ended with $code, expected 0"
                check_installed
                check_registered
                # The product the finish notice started is closed by the uninstaller.
                run32 "$win_folder\\Uninstall.exe" -s </dev/null >>"$installer_log" 2>&1 ||
                    fail "Uninstall.exe -s after the wizard ended with $?"
            fi
        fi
        clean
        ;;
    *)
        echo "unknown case $case_name" >&2
        exit 2
        ;;
esac
[ $failures -eq 0 ] && echo "$case_name: passed" || echo "$case_name: $failures failures"
exit $((failures > 0))
