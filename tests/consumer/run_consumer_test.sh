#!/usr/bin/env bash
# Installs the build into a scratch prefix, builds the consumer against it
# with find_package(Tabrix), and compares its report with the command's.
#   run_consumer_test.sh BUILD_DIR TABRIX_PROGRAM IMAGE CXX_COMPILER
set -euo pipefail
build="$1" program="$2" image="$3" compiler="$4"
here="$(cd "$(dirname "$0")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
# Only the public headers are installed.
[ -f "$scratch/prefix/include/tabrix/tabrix.h" ]
[ -z "$(find "$scratch/prefix/include" -name '*.h' ! -path '*/include/tabrix/*')" ]
cmake -S "$here" -B "$scratch/build" -DCMAKE_PREFIX_PATH="$scratch/prefix" -DCMAKE_CXX_COMPILER="$compiler" >/dev/null
cmake --build "$scratch/build" >/dev/null
# The program finds the library where it was installed, by its run path.
"$scratch/build/consumer" "$image" >"$scratch/library.json"
"$program" --layout auto --format json -o - "$image" >"$scratch/command.json"
cmp "$scratch/library.json" "$scratch/command.json"
status=0
"$scratch/build/consumer" "$scratch/missing.dll" 2>"$scratch/error.txt" || status=$?
[ "$status" -eq 2 ]
grep -qx "$scratch/missing.dll: No such file or directory (open)" "$scratch/error.txt"
echo "consumer built against the installed tree: report equal to the command's"
