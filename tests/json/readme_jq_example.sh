#!/usr/bin/env bash
# Runs README's jq examples, as written there, and checks what they print:
# the one over the bundled sample, and the three over a whole folder, here
# a folder of the sample, a copy without ASLR, a cut copy and a file that
# is not an image (the last two give error documents).
#   readme_jq_example.sh TABRIX_DIR REPO_DIR
set -euo pipefail
tabrix_dir=$1
cd "$2"
command -v jq >/dev/null || { echo "jq is not installed (scripts/install_deps.sh test)"; exit 1; }

# check NAME PIPELINE EXPECTED: runs README's pipeline with build/tabrix
# replaced by the tested binary.
check() {
    local actual
    actual=$(bash -o pipefail -c "${2/#build\/tabrix/$tabrix_dir/tabrix}" 2>/dev/null) || true
    if [ "$actual" != "$3" ]; then
        printf 'README %s:\n%s\nprinted:\n%s\nexpected:\n%s\n' "$1" "$2" "$actual" "$3"
        exit 1
    fi
    echo "README $1 ok"
}

pipeline=$(grep -m1 '^build/tabrix --format json -o - samples/sample.dll | jq -r' README.md) ||
    { echo "README has no jq example over samples/sample.dll"; exit 1; }
check "sample pipeline" "$pipeline" $'KERNEL32.dll: GetTickCount, Sleep\nWS2_32.dll: #23'

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp samples/sample.dll "$folder/sample.dll"
cp samples/sample.dll "$folder/sample-noaslr.dll"
# DllCharacteristics (file offset 0xDE in the sample) to 0: no DYNAMIC_BASE.
printf '\0\0' | dd of="$folder/sample-noaslr.dll" bs=1 seek=$((0xDE)) conv=notrunc status=none
head -c 100 samples/sample.dll >"$folder/short.dll"
echo "not an image" >"$folder/notes.txt"

mapfile -t folder_queries < <(grep '^build/tabrix --format json --layout auto -o - FOLDER/\* | jq' README.md)
[ "${#folder_queries[@]}" -eq 3 ] || { echo "README has ${#folder_queries[@]} jq examples over FOLDER, not 3"; exit 1; }
imports=""
for image in sample-noaslr.dll sample.dll; do
    imports+="$folder/$image"$'\tKERNEL32.dll\tGetTickCount\n'
    imports+="$folder/$image"$'\tKERNEL32.dll\tSleep\n'
    imports+="$folder/$image"$'\tWS2_32.dll\t#23\n'
done
check "imported functions" "${folder_queries[0]//FOLDER/$folder}" "${imports%$'\n'}"
check "images without ASLR" "${folder_queries[1]//FOLDER/$folder}" "$folder/sample-noaslr.dll"
where=${folder_queries[2]//FOLDER/$folder}
check "where an export lives" "${where//GetProcAddress/Beta}" \
    "$folder/sample-noaslr.dll"$'\t2\t4128\n'"$folder/sample.dll"$'\t2\t4128'
