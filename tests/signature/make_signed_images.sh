#!/usr/bin/env bash
# Makes the signed test images in FOLDER: a test CA made here with openssl
# (a root, an intermediate, a code-signing certificate and a timestamping
# one), then the sample image (PE32) and its PE32+ build signed with
# osslsigncode in every way the signature tests and the cross-check read
# (a PKCS#9 countersignature from pkcs9_timestamp_server.py):
#   make_signed_images.sh MAKE_SAMPLE_IMAGE FOLDER
# Each image's name says what it is; cases.txt lists the images signed by
# osslsigncode alone, which its verify must agree on.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: make_signed_images.sh MAKE_SAMPLE_IMAGE FOLDER" >&2
  exit 1
fi
make_sample=$(realpath "$1")
out=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"
rm -f ./*.dll ./*.pem ./*.key ./*.csr ./*.srl cases.txt

subject() { echo "/C=XX/O=Tabrix Test/CN=$1"; }
extensions() {
  cat >"$1.ext" <<EOF
basicConstraints=critical,$2
keyUsage=critical,$3
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
${4:+extendedKeyUsage=critical,$4}
EOF
}
# NAME ISSUER SERIAL CA KEYUSAGE [EXTENDEDKEYUSAGE]
issue() {
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$(subject "Tabrix Test $1")" 2>/dev/null
  extensions "$1" "$4" "$5" "${6:-}"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -set_serial "$3" -days 7300 \
    -out "$1.pem" -extfile "$1.ext" 2>/dev/null
}
make_root() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 7300 -subj "$(subject "Tabrix Test $1")" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
make_root Root
make_root Other
issue Intermediate Root 0x1001 CA:TRUE keyCertSign,cRLSign
issue Signer Intermediate 0x2002 CA:FALSE digitalSignature codeSigning
issue Timestamper Root 0x3003 CA:FALSE digitalSignature timeStamping
cat Intermediate.pem Root.pem >chain.pem
cat Timestamper.pem Root.pem >tsa-chain.pem

# Signed now: after every certificate's notBefore, so that each chain holds
# at the signing time.
signing_time=$(date +%s)
"$make_sample" pe32.dll
"$make_sample" --pe32plus pe32plus.dll

sign() {  # INPUT OUTPUT OPTIONS...
  local input=$1 output=$2
  shift 2
  osslsigncode sign -certs Signer.pem -key Signer.key -ac chain.pem -time "$signing_time" \
    -n "Tabrix test" -in "$input" -out "$output" "$@" >/dev/null
  echo "$output" >>cases.txt
}
sign pe32.dll pe32-sha256.dll -h sha256
sign pe32.dll pe32-sha1.dll -h sha1
sign pe32plus.dll pe32plus-sha256.dll -h sha256
sign pe32-sha1.dll nested.dll -h sha256 -nest
sign pe32.dll page-hashes.dll -h sha256 -ph
sign pe32plus.dll page-hashes-pe32plus.dll -h sha1 -ph
# An RFC 3161 timestamp from osslsigncode's own TSA, offline.
sign pe32.dll timestamped.dll -h sha256 -TSA-certs tsa-chain.pem -TSA-key Timestamper.key -TSA-time "$signing_time"
# A PKCS#9 countersignature, from a timestamp server of our own on 127.0.0.1:
# osslsigncode's -t speaks the Authenticode timestamp protocol to it.
python3 "$here/pkcs9_timestamp_server.py" Timestamper.pem Timestamper.key >port.txt &
server=$!
for _ in $(seq 100); do [ -s port.txt ] && break; sleep 0.1; done
sign pe32.dll pkcs9-timestamped.dll -h sha256 -t "http://127.0.0.1:$(cat port.txt)/"
wait "$server"
rm -f port.txt

# Changed after signing, and the hostile shapes the cross-check explains.
python3 "$here/damage_signed_images.py" .
