#!/usr/bin/env bash
# Measures the command line over every file of the damaged-image corpus:
#   scripts/measure_corpus.sh [BUILD_DIR] [LAYOUT]   (BUILD_DIR: build-test, LAYOUT: pe32)
# Runs `tabrix --layout LAYOUT FILE -o REPORT` under /usr/bin/time -v for each file, writes
# exit status, wall time, peak memory and report size per file to
# BUILD_DIR/corpus-measure-LAYOUT.tsv and prints the worst cases. A measurement,
# not a test: it fails only when the command line ends other than with
# status 0 (written), 2 (not loadable) or 3 (report cut at its ceiling).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build=${1:-build-test}
layout=${2:-pe32}

cmake --build "$build" --target tabrix write_damaged_corpus >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/tests/fuzz/write_damaged_corpus" "$scratch/corpus" >/dev/null

table="$build/corpus-measure-$layout.tsv"
printf 'file\texit\twall_s\tmax_rss_kb\treport_bytes\n' >"$table"
unexpected=0
for file in "$scratch"/corpus/*; do
  rm -f "$scratch/report.txt"
  code=0
  /usr/bin/time -v -o "$scratch/time" "$build/tabrix" --layout "$layout" "$file" -o "$scratch/report.txt" 2>/dev/null || code=$?
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0;
                     for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$scratch/time")
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/time")
  size=$(stat -c %s "$scratch/report.txt" 2>/dev/null || echo 0)
  printf '%s\t%s\t%s\t%s\t%s\n' "$(basename "$file")" "$code" "$wall" "$rss" "$size" >>"$table"
  case $code in
    0 | 2 | 3) ;;
    *) echo "measure_corpus.sh: $(basename "$file"): exit status $code" >&2; unexpected=1 ;;
  esac
done

files=$(($(wc -l <"$table") - 1))
echo "$files corpus files; per file in $table"
echo "exit statuses (count status):"
tail -n +2 "$table" | cut -f2 | sort | uniq -c | sed 's/^/  /'
echo "slowest (file exit wall_s max_rss_kb report_bytes):"
tail -n +2 "$table" | sort -t$'\t' -k3,3 -g -r | head -5 | sed 's/^/  /'
echo "largest peak memory:"
tail -n +2 "$table" | sort -t$'\t' -k4,4 -n -r | head -5 | sed 's/^/  /'
exit "$unexpected"
