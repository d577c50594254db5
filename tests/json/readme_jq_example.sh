#!/usr/bin/env bash
# Runs README's jq example pipeline, as written there, over the bundled
# sample and checks what it prints.
#   readme_jq_example.sh TABRIX_DIR REPO_DIR
set -euo pipefail
tabrix_dir=$1
cd "$2"
command -v jq >/dev/null || { echo "jq is not installed (scripts/install_deps.sh test)"; exit 1; }
pipeline=$(grep -m1 '^build/tabrix --format json -o - samples/sample.dll | jq -r' README.md) ||
    { echo "README has no jq example over samples/sample.dll"; exit 1; }
expected=$'KERNEL32.dll: GetTickCount, Sleep\nWS2_32.dll: #23'
actual=$(bash -o pipefail -c "${pipeline/#build\/tabrix/$tabrix_dir/tabrix}")
if [ "$actual" != "$expected" ]; then
    printf 'README pipeline:\n%s\nprinted:\n%s\nexpected:\n%s\n' "$pipeline" "$actual" "$expected"
    exit 1
fi
echo "README pipeline ok: $pipeline"
