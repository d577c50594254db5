#!/usr/bin/python3
"""Times `-s full` beside the default report and beside pefile's full parse.

    bench/full_parts_bench.py BUILD_DIR [OUT_MD]

Over the Wine i386 folder (WINE_DIR), each in one process, all with the
page cache warm and the outputs in memory (/dev/shm when it can be
written):
  - tabrix, the default report (the seven parts), a text report per image;
  - tabrix -s full, the same with every optional part built;
  - tabrix --format json, JSON Lines of the default parts;
  - tabrix -s full --format json, JSON Lines of all of them;
  - pefile.PE(path) of every image (its full parse: every directory), in
    the system python, which has pefile.
The tabrix commands take turns, BENCH_RUNS rounds (default 9), then pefile
runs PEFILE_RUNS times (default 3): its half minute between two rounds
would let the machine's load drift between them. Each time is the
median; each ratio is the median of the ratios within a round, whose
commands ran seconds apart, so that a load that drifts over the minutes
of the bench moves both sides of it alike. The table goes between the
full-bench markers of OUT_MD (default bench/RESULTS.md). Run by hand on a
quiet machine; never a test.
"""
import datetime
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
REPO_DIR = os.path.dirname(BENCH_DIR)
WINE_DIR = os.environ.get("WINE_DIR", "/usr/lib/i386-linux-gnu/wine/i386-windows")
RUNS = int(os.environ.get("BENCH_RUNS", "9"))
PEFILE_RUNS = int(os.environ.get("PEFILE_RUNS", "3"))
PYTHON = "/usr/bin/python3"
START, END = "<!-- full-bench:start -->", "<!-- full-bench:end -->"

PEFILE_SCRIPT = """
import sys
import pefile
for path in sys.argv[1:]:
    try:
        pefile.PE(path)
    except pefile.PEFormatError:
        pass
"""


def timed(command, prepare=None, stdout=subprocess.DEVNULL):
    if prepare:
        prepare()
    start = time.perf_counter()
    subprocess.run(command, stdout=stdout, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    tabrix = os.path.join(sys.argv[1], "tabrix")
    out_md = sys.argv[2] if len(sys.argv) == 3 else os.path.join(BENCH_DIR, "RESULTS.md")
    parent = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    scratch = tempfile.mkdtemp(prefix="tabrix-full-bench.", dir=parent)
    try:
        # Numbered links: names that differ only in their extension would
        # share a report.
        images = []
        for i, name in enumerate(sorted(os.listdir(WINE_DIR))):
            path = os.path.join(WINE_DIR, name)
            if os.path.isfile(path):
                link = os.path.join(scratch, "in", "%d-%s" % (i, name))
                os.makedirs(os.path.dirname(link), exist_ok=True)
                os.symlink(path, link)
                images.append(link)
        reports = os.path.join(scratch, "out")

        def fresh():
            shutil.rmtree(reports, ignore_errors=True)
            os.makedirs(reports)

        jsonl = os.path.join(scratch, "all.jsonl")
        commands = {
            "default": ([tabrix, "-d", reports, *images], fresh),
            "full": ([tabrix, "-s", "full", "-d", reports, *images], fresh),
            # JSON Lines on standard output, which goes to a file.
            "default_json": ([tabrix, "--format", "json", "-o", "-", *images], None),
            "full_json": ([tabrix, "-s", "full", "--format", "json", "-o", "-", *images], None),
            # The hashes part alone, and cat over the same files: its bound
            # is cat plus the default report.
            "hashes": ([tabrix, "-s", "hashes", "-d", reports, *images], fresh),
            "cat": (["cat", *images], None),
            "pefile": ([PYTHON, "-c", PEFILE_SCRIPT, *images], None),
        }
        for name, (command, prepare) in commands.items():  # warm the page cache
            if name != "pefile":
                timed(command, prepare)
        times = {name: [] for name in commands}
        for name, runs in [(None, RUNS), ("pefile", PEFILE_RUNS)]:
            for _ in range(runs):
                for each, (command, prepare) in commands.items():
                    if (each == "pefile") != (name == "pefile"):
                        continue
                    if each in ("default_json", "full_json"):
                        with open(jsonl, "wb") as sink:
                            times[each].append(timed(command, prepare, stdout=sink))
                    else:
                        times[each].append(timed(command, prepare))
        sizes = {}
        timed(commands["default"][0], fresh)
        sizes["default"] = sum(os.path.getsize(os.path.join(reports, n)) for n in os.listdir(reports))
        timed(commands["full"][0], fresh)
        sizes["full"] = sum(os.path.getsize(os.path.join(reports, n)) for n in os.listdir(reports))
        sizes["full_json"] = os.path.getsize(jsonl)
        with open(jsonl, "wb") as sink:
            timed(commands["default_json"][0], stdout=sink)
        sizes["default_json"] = os.path.getsize(jsonl)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    median = {name: statistics.median(values) for name, values in times.items()}

    def ratio(name, base):
        """The median of name's time over base's, round by round."""
        return statistics.median(a / b for a, b in zip(times[name], times[base]))

    commit = subprocess.run(["git", "-C", REPO_DIR, "rev-parse", "--short", "HEAD"], capture_output=True,
                            text=True).stdout.strip()
    dirty = subprocess.run(["git", "-C", REPO_DIR, "diff", "--quiet", "HEAD", "--"]).returncode != 0
    with open("/proc/loadavg") as loadavg:
        load = " ".join(loadavg.read().split()[:3])
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    rows = [
        ("tabrix, default report (text, a report per image)", "default", "1.00"),
        ("tabrix -s full (text, a report per image)", "full", "%.2f" % ratio("full", "default")),
        ("tabrix --format json, default parts (JSON Lines)", "default_json",
         "%.2f" % ratio("default_json", "default")),
        ("tabrix -s full --format json (JSON Lines)", "full_json",
         "%.2f (%.2f × default JSON)" % (ratio("full_json", "default"), ratio("full_json", "default_json"))),
        ("tabrix -s hashes (text, a report per image)", "hashes", "%.2f (%.2f × (cat + default))" % (
            ratio("hashes", "default"),
            statistics.median(h / (c + d) for h, c, d in zip(times["hashes"], times["cat"], times["default"])))),
        ("cat over the same files, to /dev/null", "cat", "%.2f" % ratio("cat", "default")),
        ("pefile.PE(path), every image (full parse)", "pefile", "%.2f" % (median["pefile"] / median["default"])),
    ]
    lines = [
        START,
        "## -s full beside the default report and pefile's full parse",
        "",
        "Taken by `bench/full_parts_bench.py` on %s, tabrix from commit %s%s (build folder %s), "
        "load average at start %s. The Wine i386 folder (%d files), each command in one process; "
        "tabrix's commands taking turns, %d rounds, then pefile %d times. Times are medians; "
        "ratios are medians of the ratios within a round." % (
            stamp, commit, " with local changes" if dirty else "",
            os.path.basename(os.path.normpath(sys.argv[1])), load, len(images), RUNS, PEFILE_RUNS),
        "",
        "| Command | seconds | × default | output |",
        "|---|---:|---:|---:|",
    ]
    for label, name, ratio in rows:
        size = "%.1f MiB" % (sizes[name] / 2**20) if name in sizes else ""
        lines.append("| %s | %.2f | %s | %s |" % (label, median[name], ratio, size))
    lines += ["", "All runs (seconds): " + "; ".join(
        "%s %s" % (name, ", ".join("%.2f" % t for t in values)) for name, values in times.items()), END]
    block = "\n".join(lines)
    print(block)
    text = open(out_md).read() if os.path.exists(out_md) else ""
    if START in text and END in text:
        text = text[:text.index(START)] + block + text[text.index(END) + len(END):]
    else:
        text = text.rstrip("\n") + "\n\n" + block + "\n"
    with open(out_md, "w") as out:
        out.write(text)


if __name__ == "__main__":
    main()
