#!/usr/bin/env python3
"""Turns the figures of run_json_bench.sh into a Markdown section.

Usage: json_bench_report.py RESULTS_DIR OUT_MD

Puts the section between the JSON markers of OUT_MD (at its end when it
has none) and prints it.
"""

import datetime
import json
import os
import sys

START = "<!-- json-bench:start -->"
END = "<!-- json-bench:end -->"


def medians(path):
    with open(path) as source:
        return {r["command"]: r["median"] for r in json.load(source)["results"]}


def values(path):
    with open(path) as source:
        return dict(line.strip().split("=", 1) for line in source if "=" in line)


def mib(count):
    return "%.1f MiB" % (int(count) / (1 << 20))


def section(results_dir):
    about = values(os.path.join(results_dir, "about.txt"))
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    lines = [
        START,
        "## JSON report beside the text report",
        "",
        "Taken by `bench/run_json_bench.sh` (see bench/README.md) on %s, tabrix from commit %s "
        "(Release), load average at start %s. Medians of hyperfine runs; the text and the JSON "
        "command of a row ran in one hyperfine call, outputs in memory (/dev/shm)."
        % (now, about["commit"], about["load"]),
        "",
        "| Image | text (ms) | JSON (ms) | JSON/text | text size | JSON size | peak memory text / JSON |",
        "|---|---:|---:|---:|---:|---:|---:|",
    ]
    for size in about["sizes"].split():
        times = medians(os.path.join(results_dir, "constructed_%s.json" % size))
        sizes = values(os.path.join(results_dir, "constructed_%s.sizes" % size))
        lines.append("| Constructed, %s exports + %s imports | %.1f | %.1f | %.2f | %s | %s | %s / %s KiB |" % (
            size, size, times["text"] * 1000, times["json"] * 1000, times["json"] / times["text"],
            mib(sizes["text_bytes"]), mib(sizes["json_bytes"]), sizes["text_kib"], sizes["json_kib"]))
    times = medians(os.path.join(results_dir, "wine.json"))
    sizes = values(os.path.join(results_dir, "wine.sizes"))
    lines.append("| Wine folder (%s images), one process: text beside each image / JSON Lines (%s lines) "
                 "| %.1f | %.1f | %.2f | %s | %s | |" % (
                     sizes["images"], sizes["lines"], times["text"] * 1000, times["json"] * 1000,
                     times["json"] / times["text"], mib(sizes["text_bytes"]), mib(sizes["json_bytes"])))
    lines += [
        "",
        "Peak memory is the largest resident set of one run (GNU time): the JSON writer streams each",
        "table entry as it is read, so it does not grow with the tables.",
        END,
    ]
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 1
    text = section(argv[1])
    try:
        with open(argv[2]) as source:
            old = source.read()
    except OSError:
        old = ""
    if START in old and END in old:
        before, rest = old.split(START, 1)
        after = rest.split(END, 1)[1].lstrip("\n")
        new = before + text + after
    else:
        new = old + ("\n" if old and not old.endswith("\n\n") else "") + text
    with open(argv[2], "w") as out:
        out.write(new)
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
