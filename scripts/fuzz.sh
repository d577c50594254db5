#!/usr/bin/env bash
# Fuzzes the whole report road (load steps and every section) for a bounded
# time:   scripts/fuzz.sh SECONDS [BUILD_DIR]      (BUILD_DIR: build-fuzz)
# Builds the libFuzzer target with clang under the address and
# undefined-behaviour sanitizers, writes the seed images, runs FUZZ_WORKERS
# processes (default: one per core) and exits non-zero on any finding:
# a crash, a sanitizer report, a broken invariant, a timeout (10 s) or an
# input that needs more than 2 GB. Findings are kept in fuzz-out/findings/,
# the growing corpus in fuzz-out/corpus/ (see docs/FUZZING.md).
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh SECONDS [BUILD_DIR]" >&2
  exit 1
fi
seconds=$1
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build=${2:-build-fuzz}
out=${TABRIX_FUZZ_OUT:-$root/fuzz-out}
workers=${FUZZ_WORKERS:-$(nproc)}

cxx=""
for candidate in clang++-14 clang++; do
  if command -v "$candidate" >/dev/null; then
    cxx=$(command -v "$candidate")
    break
  fi
done
if [ -z "$cxx" ]; then
  echo "fuzz.sh: no clang++ found (apt-get install clang-14 libclang-rt-14-dev)" >&2
  exit 1
fi

echo "fuzz.sh: building the fuzz target with $cxx in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTABRIX_FUZZ=ON -DTABRIX_BUILD_TESTS=ON -DTABRIX_SANITIZE=OFF -DTABRIX_WERROR=OFF >/dev/null
cmake --build "$build" --target fuzz_report write_damaged_corpus make_sample_image >/dev/null

mkdir -p "$out/corpus" "$out/findings" "$out/logs"
"$build/tests/fuzz/write_damaged_corpus" --seeds "$out/seeds" >/dev/null
# Signed images (osslsigncode and a test CA) seed the signature decoding;
# the one with 1,500 certificates is far past -max_len.
tests/signature/make_signed_images.sh "$build/tests/make_sample_image" "$out/signed" >/dev/null
for signed in "$out"/signed/*.dll; do
  [ "$(stat -c %s "$signed")" -le 16384 ] && cp "$signed" "$out/seeds/signed-$(basename "$signed")"
done
touch "$out/logs/started"
findings_before=$(find "$out/findings" -type f | wc -l)

echo "fuzz.sh: fuzzing for $seconds s with $workers workers; log in $out/logs/fuzz.log"
status=0
# Fork mode keeps one set of statistics and stops at the first finding;
# timeouts and memory blow-ups count as findings too.
(cd "$out/logs" && "$root/$build/tests/fuzz/fuzz_report" \
  -fork="$workers" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
  -artifact_prefix="$out/findings/" -print_final_stats=1 \
  "$out/corpus" "$out/seeds") >"$out/logs/fuzz.log" 2>&1 || status=$?

grep -E '^#[0-9]+:' "$out/logs/fuzz.log" | tail -1 || true
grep -E '^stat::' "$out/logs/fuzz.log" || true
findings_after=$(find "$out/findings" -type f | wc -l)
if [ "$status" -ne 0 ] || [ "$findings_after" -gt "$findings_before" ]; then
  echo "fuzz.sh: FINDING (libFuzzer exit $status); inputs in $out/findings/:" >&2
  find "$out/findings" -type f -newer "$out/logs/started" | sed 's/^/  /' >&2
  grep -E 'ERROR: |runtime error|invariant broken|SUMMARY' "$out/logs/fuzz.log" | head -20 >&2 || true
  echo "fuzz.sh: reproduce with: $build/tests/fuzz/fuzz_report FILE" >&2
  exit 1
fi
echo "fuzz.sh: no findings"
