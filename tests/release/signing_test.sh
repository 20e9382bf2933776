#!/usr/bin/env bash
# Authenticode signing as a publisher does it, with a CA and a code-signing certificate of
# the test's own: a copy of a built installer is signed the way the build signs, the
# signature verifies against that CA only, and one changed byte of code breaks it. The
# build options are then tried on a small tree: its statistics reporter comes out signed.
#   signing_test.sh <source dir> <work dir> <installer> <signed copy> <objdump> <toolchain file>
set -euo pipefail
source_dir=$1
work=$2
installer=$3
signed=$4
objdump=$5
toolchain=$6
for tool in openssl osslsigncode; do
    if ! command -v $tool >/dev/null; then
        echo "$tool is needed" >&2
        exit 1
    fi
done
rm -rf "$work"
mkdir -p "$work"
cd "$work"

status=0
fail() {
    echo "FAIL: $*"
    status=1
}

# A CA, and a certificate for code signing issued by it whose key has a password, as a
# publisher's usually has. A second CA that issued nothing here.
make_ca() {
    openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -subj "/CN=$2" -keyout "$1.key" -out "$1.pem" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
make_ca ca "Velora Test Root"
make_ca other_ca "Unrelated Test Root"
printf 'signing test password\n' >password.txt
openssl req -newkey rsa:2048 -sha256 -subj "/CN=Velora Test Publisher/O=Morva Network Technology Co., Ltd." \
    -keyout signer.key -passout file:password.txt -out signer.csr 2>/dev/null
cat >signer.ext <<'EOF'
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
EOF
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -set_serial 2 -days 30 -sha256 -extfile signer.ext \
    -out signer.pem 2>/dev/null

verify() {  # verify <file> <CA file>: the exit status of osslsigncode, its output in verify.log
    osslsigncode verify -in "$1" -CAfile "$2" >verify.log 2>&1
}

# The same script the build runs after the link, on a copy.
sign_args=(-DOSSLSIGNCODE="$(command -v osslsigncode)" -DCERT="$work/signer.pem" -DKEY="$work/signer.key"
    -DPASSWORD_FILE="$work/password.txt")
cp "$installer" unsigned.exe
if verify unsigned.exe ca.pem; then
    fail "the unsigned installer verifies"
fi
cp "$installer" "$signed"
cmake "${sign_args[@]}" -DFILE="$signed" -P "$source_dir/cmake/Sign.cmake"
if verify "$signed" ca.pem; then
    echo "ok: the signed installer verifies against the test CA"
else
    fail "the signed installer does not verify:"$'\n'"$(cat verify.log)"
fi
if verify "$signed" other_ca.pem; then
    fail "the signature verifies against a CA that did not issue the certificate"
fi

# One byte of code changed: the file's digest no longer matches the signed one.
read -r text_size text_offset < <("$objdump" -h "$signed" | awk '$2 == ".text" { print $3, $6 }')
offset=$((0x$text_offset + 0x$text_size / 2))
cp "$signed" tampered.exe
byte=$(od -An -tu1 -j "$offset" -N1 tampered.exe | tr -d ' ')
printf '%b' "\\0$(printf '%03o' $((byte ^ 0xff)))" | dd of=tampered.exe bs=1 seek="$offset" conv=notrunc status=none
if cmp -s "$signed" tampered.exe; then
    fail "the byte at $offset was not changed"
elif verify tampered.exe ca.pem; then
    fail "the installer with the byte at $offset changed still verifies"
elif ! grep -q MISMATCH verify.log; then
    fail "the changed installer fails for another reason than its digest:"$'\n'"$(cat verify.log)"
else
    echo "ok: changing the byte at $offset breaks the signature"
fi

# The build options: a tree configured with them signs the statistics reporter at its link.
tree="$work/tree"
if cmake -S "$source_dir" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVELORA_TESTS=OFF -DVELORA_SIGN_CERT="$work/signer.pem" -DVELORA_SIGN_KEY="$work/signer.key" \
    -DVELORA_SIGN_PASSWORD_FILE="$work/password.txt" >tree.log 2>&1 &&
    cmake --build "$tree" --target StatsReporter >>tree.log 2>&1; then
    if verify "$tree/bin/StatsReporter.exe" ca.pem; then
        echo "ok: -DVELORA_SIGN_CERT/KEY/PASSWORD_FILE sign the build's programs"
    else
        fail "the build configured for signing made an unsigned or broken program:"$'\n'"$(cat verify.log)"
    fi
else
    fail "the build configured for signing failed:"$'\n'"$(tail -n 30 tree.log)"
fi
rm -rf "$tree"
exit $status
