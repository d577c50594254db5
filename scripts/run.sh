#!/usr/bin/env bash
# Builds the command-line program and writes the report of IMAGE, or of the
# bundled sample image when none is given:
#   scripts/run.sh [IMAGE] [tabrix options...]
# The program is built in build/ (Release, no tests), which needs only cmake,
# ninja and g++; the test command builds in folders of its own.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
"$root/scripts/install_deps.sh" run
# Every option stated, so an older cache in build/ changes nothing.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABRIX_BUILD_TESTS=OFF \
  -DTABRIX_SANITIZE=OFF -DTABRIX_WERROR=OFF >/dev/null
cmake --build "$build" --target tabrix >/dev/null

# --verbose: the program itself says where each report went.
if [ $# -eq 0 ]; then
  exec "$build/tabrix" --verbose "$root/samples/sample.dll" -o "$build/sample.txt"
fi
exec "$build/tabrix" --verbose "$@"
