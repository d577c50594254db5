#!/usr/bin/env bash
# Builds tabrix and writes the report of IMAGE (or of the bundled sample
# image when none is given).   scripts/run.sh [IMAGE] [tabrix options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install_deps.sh" run
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" --target tabrix >/dev/null

if [ $# -eq 0 ]; then
  output="$root/build/sample.txt"
  "$root/build/tabrix" "$root/samples/sample.dll" -o "$output"
  echo "Report of the bundled sample image written to $output"
  exit 0
fi

image="$1"
shift
"$root/build/tabrix" "$image" "$@"
# Say where the report went when no other output was named.
case " $* " in
  *" -o"*|*" --output"*) ;;
  *) echo "Report written beside the image (its extension replaced by .txt)" ;;
esac
