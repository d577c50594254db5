#!/usr/bin/env bash
# Times the JSON report beside the text report of the same images: each pair
# in one hyperfine call, so both meet the same machine. Run on demand only:
#
#   bench/run_json_bench.sh BUILD_DIR [OUT_MD]
#
# BUILD_DIR holds a Release build of tabrix. The tables go between the JSON
# markers of OUT_MD (default bench/RESULTS.md); the rest of it stays as it
# is. Knobs (environment): WINE_DIR, BENCH_SIZES, BENCH_MIN_RUNS,
# BENCH_BATCH_RUNS, PYTHON.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 || $1 == -h || $1 == --help ]]; then
    sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
    exit 1
fi

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO_DIR=$(dirname "$BENCH_DIR")
BUILD_DIR=$(cd "$1" && pwd)
OUT_MD=${2:-$BENCH_DIR/RESULTS.md}
TABRIX=$BUILD_DIR/tabrix
WINE_DIR=${WINE_DIR:-/usr/lib/i386-linux-gnu/wine/i386-windows}
SIZES=${BENCH_SIZES:-1000 10000 60000}
MIN_RUNS=${BENCH_MIN_RUNS:-20}
BATCH_RUNS=${BENCH_BATCH_RUNS:-5}
PY=${PYTHON:-python3}

die() { echo "run_json_bench.sh: $*" >&2; exit 1; }
[[ -x $TABRIX ]] || die "no tabrix in $BUILD_DIR (cmake --build $BUILD_DIR --target tabrix)"
command -v hyperfine >/dev/null || die "hyperfine is not installed"
[[ -x /usr/bin/time ]] || die "GNU time is not installed (apt-get install time)"

RESULTS_DIR=$BUILD_DIR/bench-json
rm -rf "$RESULTS_DIR"
mkdir -p "$RESULTS_DIR"
# Reports go to memory, so the disk's writeback is not what is measured.
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then SCRATCH_PARENT=/dev/shm; else SCRATCH_PARENT=${TMPDIR:-/tmp}; fi
SCRATCH=$(mktemp -d "$SCRATCH_PARENT/tabrix-json-bench.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT

# shellcheck disable=SC2086  # one argument per size
"$PY" "$BENCH_DIR/make_bench_images.py" "$SCRATCH/constructed" $SIZES >/dev/null

# Peak memory of one run, in KiB.
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

for size in $SIZES; do
    image=$SCRATCH/constructed/bench_$size.dll
    echo "== constructed image, $size exports and $size imports"
    hyperfine -N --style basic --warmup 3 --min-runs "$MIN_RUNS" \
        --prepare "rm -f $SCRATCH/r.txt $SCRATCH/r.json" --export-json "$RESULTS_DIR/constructed_$size.json" \
        -n text "$TABRIX $image -o $SCRATCH/r.txt" \
        -n json "$TABRIX --format json $image -o $SCRATCH/r.json" \
        </dev/null >"$RESULTS_DIR/constructed_$size.log" 2>&1 || { cat "$RESULTS_DIR/constructed_$size.log" >&2; die "hyperfine failed"; }
    grep -E '^(Benchmark|  Time)' "$RESULTS_DIR/constructed_$size.log" | sed 's/^/   /'
    {
        echo "text_kib=$(peak_kib "$TABRIX" "$image" -o "$SCRATCH/r.txt")"
        echo "json_kib=$(peak_kib "$TABRIX" --format json "$image" -o "$SCRATCH/r.json")"
        echo "text_bytes=$(stat -c %s "$SCRATCH/r.txt")"
        echo "json_bytes=$(stat -c %s "$SCRATCH/r.json")"
    } >"$RESULTS_DIR/constructed_$size.sizes"
done

# The Wine folder in one process: text reports beside each image against
# JSON Lines of all of them into one file. Files that are not PE32 images
# are in it too: they give a message, and in JSON Lines an error line.
mkdir -p "$SCRATCH/wine"
count=0
for image in "$WINE_DIR"/*; do
    [ -f "$image" ] || continue
    # A number in front of each name: the folder holds images whose names
    # differ only in their extension, whose text reports would clash.
    count=$((count + 1))
    ln -s "$image" "$SCRATCH/wine/$count-$(basename "$image")"
done
ls "$SCRATCH"/wine/* >"$SCRATCH/list"
cat >"$SCRATCH/text_all.sh" <<SCRIPT
mapfile -t images <"$SCRATCH/list"
"$TABRIX" "\${images[@]}" 2>/dev/null || true
SCRIPT
cat >"$SCRATCH/json_lines.sh" <<SCRIPT
mapfile -t images <"$SCRATCH/list"
"$TABRIX" --format json -o - "\${images[@]}" >"$SCRATCH/all.jsonl" 2>/dev/null || true
SCRIPT
echo "== Wine folder, $count images"
hyperfine -N --style basic --warmup 1 --runs "$BATCH_RUNS" \
    --prepare "bash -c 'rm -f $SCRATCH/wine/*.txt $SCRATCH/all.jsonl'" --export-json "$RESULTS_DIR/wine.json" \
    -n text "bash $SCRATCH/text_all.sh" \
    -n json "bash $SCRATCH/json_lines.sh" \
    >"$RESULTS_DIR/wine.log" 2>&1 || { cat "$RESULTS_DIR/wine.log" >&2; die "hyperfine failed on the folder"; }
grep -E '^(Benchmark|  Time)' "$RESULTS_DIR/wine.log" | sed 's/^/   /'
bash "$SCRATCH/text_all.sh" 2>/dev/null   # the text reports, for their size
{
    echo "images=$count"
    echo "lines=$(wc -l <"$SCRATCH/all.jsonl")"
    echo "json_bytes=$(stat -c %s "$SCRATCH/all.jsonl")"
    echo "text_bytes=$(cat "$SCRATCH"/wine/*.txt | wc -c)"
} >"$RESULTS_DIR/wine.sizes"

{
    echo "commit=$(git -C "$REPO_DIR" rev-parse --short HEAD 2>/dev/null || echo unknown)$(
        git -C "$REPO_DIR" diff --quiet HEAD -- 2>/dev/null || echo ' (with local changes)')"
    echo "load=$(cut -d' ' -f1-3 /proc/loadavg)"
    echo "sizes=$SIZES"
} >"$RESULTS_DIR/about.txt"
"$PY" "$BENCH_DIR/json_bench_report.py" "$RESULTS_DIR" "$OUT_MD"
