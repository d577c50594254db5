#!/usr/bin/env bash
# Times tabrix beside objdump -p, readpe and a pefile walk on the same files,
# with the floors of starting a trivial process and reading the file once.
# Run on demand only (it takes minutes and wants a quiet machine):
#
#   bench/run_bench.sh BUILD_DIR [OUT_MD]
#
# BUILD_DIR holds a Release build of tabrix; OUT_MD defaults to
# bench/RESULTS.md. Raw hyperfine figures stay in BUILD_DIR/bench-results.
# Knobs (environment): WINE_DIR, PYTHON, BENCH_MIN_RUNS, BENCH_MAX_RUNS,
# BENCH_WARMUP, BENCH_BATCH_RUNS, BENCH_SLOW_BATCH_RUNS, BENCH_SIZES,
# BENCH_NOTE (a line put at the top of OUT_MD).
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 || $1 == -h || $1 == --help ]]; then
    sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
    exit 1
fi

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO_DIR=$(dirname "$BENCH_DIR")
BUILD_DIR=$(cd "$1" && pwd)
OUT_MD=${2:-$BENCH_DIR/RESULTS.md}
TABRIX=$BUILD_DIR/tabrix
WINE_DIR=${WINE_DIR:-/usr/lib/i386-linux-gnu/wine/i386-windows}
MIN_RUNS=${BENCH_MIN_RUNS:-10}
MAX_RUNS=${BENCH_MAX_RUNS:-200}
WARMUP=${BENCH_WARMUP:-3}
BATCH_RUNS=${BENCH_BATCH_RUNS:-5}
SLOW_BATCH_RUNS=${BENCH_SLOW_BATCH_RUNS:-3}
SIZES=${BENCH_SIZES:-1000 10000 60000}
READPE_OPTIONS=(-H -S -i -e)   # all headers, section headers, imports, exports

die() { echo "run_bench.sh: $*" >&2; exit 1; }

[[ -x $TABRIX ]] || die "no tabrix in $BUILD_DIR (cmake --build $BUILD_DIR --target tabrix)"
[[ -d $WINE_DIR ]] || die "no image folder $WINE_DIR (set WINE_DIR)"
for tool in hyperfine objdump readpe; do
    command -v "$tool" >/dev/null || die "$tool is not installed"
done

# The interpreter itself, not a wrapper script in front of it: a shim that
# starts a shell first would be timed as part of pefile.
find_python() {
    local candidate
    for candidate in ${PYTHON:-} python3 /usr/bin/python3; do
        "$candidate" -c 'import sys, pefile; print(sys.executable)' 2>/dev/null && return 0
    done
    return 1
}
PY=$(find_python) || die "no python3 with pefile (apt-get install python3-pefile, or set PYTHON)"

RESULTS_DIR=$BUILD_DIR/bench-results
CACHE_DIR=$BUILD_DIR/bench-cache
rm -rf "$RESULTS_DIR"
mkdir -p "$RESULTS_DIR/single" "$RESULTS_DIR/constructed" "$CACHE_DIR"
# Reports go to memory when it can be had, so that the disk's writeback is
# not what is measured (the peers print to /dev/null).
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then SCRATCH_PARENT=/dev/shm; else SCRATCH_PARENT=${TMPDIR:-/tmp}; fi
SCRATCH=$(mktemp -d "$SCRATCH_PARENT/tabrix-bench.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT
START_SECONDS=$SECONDS
LOAD_AT_START=$(cut -d" " -f1-3 /proc/loadavg)

# --- File sets, chosen once per state of the image folder -----------------
SETS=$CACHE_DIR/wine_sets.tsv
FINGERPRINT=$( (echo "$WINE_DIR"; ls -l --time-style=+%s "$WINE_DIR") | md5sum | cut -d' ' -f1)
if [[ ! -s $SETS || $(cat "$SETS.key" 2>/dev/null) != "$FINGERPRINT" ]]; then
    echo "== choosing file sets in $WINE_DIR"
    "$PY" "$BENCH_DIR/select_wine_sets.py" "$WINE_DIR" 5 >"$SETS.new"
    mv "$SETS.new" "$SETS"
    echo "$FINGERPRINT" >"$SETS.key"
fi
cp "$SETS" "$RESULTS_DIR/sets.tsv"

# shellcheck disable=SC2086  # one argument per size
"$PY" "$BENCH_DIR/make_bench_images.py" "$SCRATCH/constructed" $SIZES >/dev/null

# --- One image at a time: every tool side by side in one hyperfine call ---
# Peers print to /dev/null (hyperfine's default); tabrix writes its report
# file, which is the work it is there to do. The report is removed before
# every run: ext4 flushes a file that is truncated and written again when it
# is closed, which would time the disk instead of the program.
time_image() {  # IMAGE JSON
    local image=$1 json=$2
    hyperfine -N --style basic --warmup "$WARMUP" --min-runs "$MIN_RUNS" --max-runs "$MAX_RUNS" \
        --prepare "rm -f $SCRATCH/report.txt" --export-json "$json" \
        -n tabrix  "$TABRIX $image -o $SCRATCH/report.txt" \
        -n objdump "objdump -p $image" \
        -n readpe  "readpe ${READPE_OPTIONS[*]} $image" \
        -n pefile  "$PY $BENCH_DIR/pefile_walk.py $image" \
        -n true    "/bin/true" \
        -n cat     "cat $image" \
        </dev/null >"$json.log" 2>&1 || { cat "$json.log" >&2; die "hyperfine failed on $image"; }
    grep -E '^(Benchmark|  Time)' "$json.log" | sed 's/^/   /'
}

# hyperfine -N splits its commands at blanks, so paths must have none.
grep -v '^all' "$SETS" | cut -f2 | sort -u >"$SCRATCH/singles"
while IFS= read -r image; do
    echo "== $(basename "$image")"
    time_image "$image" "$RESULTS_DIR/single/$(basename "$image").json"
done <"$SCRATCH/singles"
for size in $SIZES; do
    echo "== constructed image, $size exports and $size imports"
    time_image "$SCRATCH/constructed/bench_$size.dll" "$RESULTS_DIR/constructed/bench_$size.json"
done

# --- Cache-hostile shapes, each beside its calm twin -----------------------
# Tabrix alone: the shapes' export counts have no end, and the point is the
# ratio of each to a calm report cut at the same ceiling (exit status 3).
CORPUS_WRITER=$BUILD_DIR/tests/fuzz/write_damaged_corpus
if [[ -x $CORPUS_WRITER ]]; then
    "$CORPUS_WRITER" --hostile "$SCRATCH/hostile" >/dev/null
    hostile_commands=()
    for image in "$SCRATCH"/hostile/*.dll; do
        hostile_commands+=(-n "$(basename "$image" .dll)" "$TABRIX $image -o $SCRATCH/report.txt")
    done
    echo "== cache-hostile shapes and their calm twins"
    hyperfine -N --style basic -i --warmup "$WARMUP" --min-runs "$MIN_RUNS" --max-runs "$MAX_RUNS" \
        --prepare "rm -f $SCRATCH/report.txt" --export-json "$RESULTS_DIR/hostile.json" \
        "${hostile_commands[@]}" </dev/null >"$RESULTS_DIR/hostile.log" 2>&1 ||
        { cat "$RESULTS_DIR/hostile.log" >&2; die "hyperfine failed on the hostile shapes"; }
    grep -E '^(Benchmark|  Time)' "$RESULTS_DIR/hostile.log" | sed 's/^/   /'
else
    echo "== no $CORPUS_WRITER: cache-hostile shapes skipped (build its target)"
fi

# --- The whole folder in one batch ----------------------------------------
# Links in a scratch folder, so tabrix's default outputs (IMAGE.txt beside
# each image) land there; every tool reads through the same links. Each link
# is numbered, because two images of one base name (x.dll, x.tlb) would map to
# one report, which tabrix refuses before writing anything.
mkdir -p "$SCRATCH/wine"
count=0
while IFS= read -r image; do
    count=$((count + 1))
    ln -s "$image" "$SCRATCH/wine/$count-$(basename "$image")"
done < <(grep '^all' "$SETS" | cut -f2)
ls "$SCRATCH"/wine/* >"$SCRATCH/list"   # outputs written later are not images

write_loop() {  # NAME COMMAND...; the image is appended to the command
    local name=$1; shift
    cat >"$SCRATCH/loop_$name.sh" <<EOF
failed=0
while IFS= read -r f; do
    $* "\$f" || failed=\$((failed + 1))
done <"$SCRATCH/list"
echo \$failed >"$RESULTS_DIR/failed_$name"
EOF
}
write_loop tabrix_each "$TABRIX"
write_loop objdump "objdump -p"
write_loop readpe "readpe ${READPE_OPTIONS[*]}"
write_loop pefile_each "$PY $BENCH_DIR/pefile_walk.py"
write_loop true "/bin/true"
write_loop cat "cat"
cat >"$SCRATCH/tabrix_all.sh" <<EOF
mapfile -t images <"$SCRATCH/list"
"$TABRIX" "\${images[@]}" && rc=0 || rc=\$?
echo \$rc >"$RESULTS_DIR/status_tabrix_all"
EOF
cat >"$SCRATCH/pefile_all.sh" <<EOF
mapfile -t images <"$SCRATCH/list"
"$PY" "$BENCH_DIR/pefile_walk.py" "\${images[@]}" && rc=0 || rc=\$?
echo \$rc >"$RESULTS_DIR/status_pefile_all"
EOF

# Both tabrix commands write IMAGE.txt beside each link; removed before
# every run for the reason given at time_image.
echo "rm -f \"$SCRATCH\"/wine/*.txt" >"$SCRATCH/clean.sh"

COUNT=$(wc -l <"$SCRATCH/list")
echo "== whole folder, $COUNT images"
hyperfine -N --style basic --warmup 1 --runs "$BATCH_RUNS" --prepare "bash $SCRATCH/clean.sh" \
    --export-json "$RESULTS_DIR/batch.json" \
    -n tabrix_all  "bash $SCRATCH/tabrix_all.sh" \
    -n tabrix_each "bash $SCRATCH/loop_tabrix_each.sh" \
    -n objdump     "bash $SCRATCH/loop_objdump.sh" \
    -n readpe      "bash $SCRATCH/loop_readpe.sh" \
    -n pefile_all  "bash $SCRATCH/pefile_all.sh" \
    -n true        "bash $SCRATCH/loop_true.sh" \
    -n cat         "bash $SCRATCH/loop_cat.sh" \
    >"$RESULTS_DIR/batch.log" 2>&1 || { cat "$RESULTS_DIR/batch.log" >&2; die "hyperfine failed on the batch"; }
grep -E '^(Benchmark|  Time)' "$RESULTS_DIR/batch.log" | sed 's/^/   /'
# pefile started once per image is slow enough for fewer runs.
hyperfine -N --style basic --runs "$SLOW_BATCH_RUNS" --export-json "$RESULTS_DIR/batch_slow.json" \
    -n pefile_each "bash $SCRATCH/loop_pefile_each.sh" \
    >"$RESULTS_DIR/batch_slow.log" 2>&1 || { cat "$RESULTS_DIR/batch_slow.log" >&2; die "hyperfine failed on the batch"; }
grep -E '^(Benchmark|  Time)' "$RESULTS_DIR/batch_slow.log" | sed 's/^/   /'

# --- Tables ----------------------------------------------------------------
echo "$((SECONDS - START_SECONDS))" >"$RESULTS_DIR/elapsed_seconds"
{
    echo "tabrix_commit=$(git -C "$REPO_DIR" rev-parse --short HEAD 2>/dev/null || echo unknown)$(
        git -C "$REPO_DIR" diff --quiet HEAD -- 2>/dev/null || echo ' (with local changes)')"
    echo "objdump=$(objdump --version | head -1)"
    echo "readpe=$(readpe -V 2>&1 | head -1)"
    echo "python=$("$PY" -c 'import sys, pefile; print("Python %s, pefile %s" % (sys.version.split()[0], pefile.__version__))')"
    echo "hyperfine=$(hyperfine --version)"
    echo "readpe_options=${READPE_OPTIONS[*]}"
    echo "wine_dir=$WINE_DIR"
    echo "load=$LOAD_AT_START"
    echo "note=${BENCH_NOTE:-}"
} >"$RESULTS_DIR/about.txt"
"$PY" "$BENCH_DIR/bench_report.py" "$RESULTS_DIR" "$OUT_MD"
echo "== wrote $OUT_MD in $((SECONDS - START_SECONDS)) s"
