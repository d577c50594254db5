#!/usr/bin/env python3
"""Turns the hyperfine figures of run_bench.sh into a Markdown report.

Usage: bench_report.py RESULTS_DIR OUT_MD

Writes OUT_MD and prints the same text. Every figure is a median; a set of
several images counts the sum of the images' medians.
"""

import datetime
import glob
import json
import os
import platform
import sys

PEERS = ["objdump", "readpe", "pefile"]
FLOORS = ["true", "cat"]
TOOLS = ["tabrix"] + PEERS + FLOORS
SET_TITLES = {
    "largest": "5 largest images",
    "exports": "5 images with most exports",
    "imports": "5 images with most imports",
}


def load_medians(path):
    """Median seconds by command name from one hyperfine JSON file."""
    with open(path) as source:
        results = json.load(source)["results"]
    return {result["command"]: result["median"] for result in results}


def read_text(path, default=""):
    try:
        with open(path) as source:
            return source.read().strip()
    except OSError:
        return default


def machine_lines():
    model = "unknown"
    for line in read_text("/proc/cpuinfo").splitlines():
        if line.startswith("model name"):
            model = line.split(":", 1)[1].strip()
            break
    memory = "unknown"
    for line in read_text("/proc/meminfo").splitlines():
        if line.startswith("MemTotal"):
            memory = "%.1f GiB" % (int(line.split()[1]) / (1 << 20))
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    return [
        "- CPU: %s, %d cores online" % (model, os.cpu_count() or 0),
        "- Memory: %s" % memory,
        "- Kernel: %s %s" % (platform.system(), platform.release()),
        "- Taken: %s" % now,
    ]


def ms(seconds):
    if seconds is None:
        return "—"
    value = seconds * 1000
    return "%.2f" % value if value < 10 else "%.1f" % value


def ratio(numerator, denominator):
    if numerator is None or denominator is None or denominator == 0:
        return "—"
    return "%.2f" % (numerator / denominator)


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |",
             "|" + "|".join("---" if i == 0 else "---:" for i in range(len(header))) + "|"]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return lines


class Results:
    def __init__(self, folder):
        self.folder = folder
        self.sets = {}      # set name -> [(path, size, exports, imports)]
        for line in read_text(os.path.join(folder, "sets.tsv")).splitlines():
            name, path, size, exports, imports = line.split("\t")
            self.sets.setdefault(name, []).append((path, int(size), int(exports), int(imports)))
        self.single = {}    # image name -> medians
        for path in glob.glob(os.path.join(folder, "single", "*.json")):
            self.single[os.path.basename(path)[:-5]] = load_medians(path)
        self.constructed = {}  # N -> medians
        for path in glob.glob(os.path.join(folder, "constructed", "bench_*.json")):
            n = int(os.path.basename(path)[6:-5])
            self.constructed[n] = load_medians(path)
        hostile = os.path.join(folder, "hostile.json")
        self.hostile = load_medians(hostile) if os.path.exists(hostile) else {}
        self.batch = {}
        for name in ("batch.json", "batch_slow.json"):
            if os.path.exists(os.path.join(folder, name)):
                self.batch.update(load_medians(os.path.join(folder, name)))
        self.about = dict(line.split("=", 1)
                          for line in read_text(os.path.join(folder, "about.txt")).splitlines()
                          if "=" in line)

    def set_sums(self, set_name):
        sums = {}
        for path, _, _, _ in self.sets.get(set_name, []):
            medians = self.single.get(os.path.basename(path), {})
            for tool in TOOLS:
                if tool in medians and sums.get(tool, 0) is not None:
                    sums[tool] = sums.get(tool, 0) + medians[tool]
                else:
                    sums[tool] = None
        return sums


def summary_rows(results):
    """(title, medians by tool) for every file set, in report order."""
    rows = [(SET_TITLES[name], results.set_sums(name)) for name in SET_TITLES]
    for n in sorted(results.constructed):
        rows.append(("Constructed, %d exports + %d imports" % (n, n), results.constructed[n]))
    batch = results.batch
    if batch:
        count = len(results.sets.get("all", []))
        rows.append(("Wine folder (%d), one process per image" % count, {
            "tabrix": batch.get("tabrix_each"), "objdump": batch.get("objdump"),
            "readpe": batch.get("readpe"), "pefile": batch.get("pefile_each"),
            "true": batch.get("true"), "cat": batch.get("cat")}))
        rows.append(("Wine folder (%d), one process for all" % count, {
            "tabrix": batch.get("tabrix_all"), "objdump": None, "readpe": None,
            "pefile": batch.get("pefile_all"), "true": batch.get("true"),
            "cat": batch.get("cat")}))
    return rows


def summary_section(results):
    rows = summary_rows(results)
    lines = ["## Medians (ms)", ""]
    lines += table(["File set"] + TOOLS,
                   [[title] + [ms(medians.get(tool)) for tool in TOOLS] for title, medians in rows])
    lines += ["", "## Ratios", "",
              "Tabrix/peer below 1 means Tabrix was faster. The last columns set each "
              "program against the floor of starting `/bin/true` the same number of times.", ""]
    header = (["File set"] + ["Tabrix/" + peer for peer in PEERS] + ["Tabrix/true", "Tabrix/cat"]
              + [tool + "/true" for tool in ["objdump", "readpe", "pefile", "cat"]])
    body = []
    for title, medians in rows:
        tabrix = medians.get("tabrix")
        body.append([title]
                    + [ratio(tabrix, medians.get(peer)) for peer in PEERS]
                    + [ratio(tabrix, medians.get("true")), ratio(tabrix, medians.get("cat"))]
                    + [ratio(medians.get(tool), medians.get("true"))
                       for tool in ["objdump", "readpe", "pefile", "cat"]])
    return lines + table(header, body)


def images_section(results):
    lines = ["## Per image (median ms)", ""]
    body = []
    for set_name in SET_TITLES:
        for path, size, exports, imports in results.sets.get(set_name, []):
            medians = results.single.get(os.path.basename(path), {})
            body.append([set_name, os.path.basename(path), "%.1f MB" % (size / 1e6),
                         str(exports), str(imports)] + [ms(medians.get(tool)) for tool in TOOLS])
    return lines + table(["Set", "Image", "Size", "Exports", "Imports"] + TOOLS, body)


def scaling_section(results):
    sizes = sorted(results.constructed)
    if not sizes:
        return []
    lines = ["## Cost per row (constructed images)", "",
             "Rows are exports plus imports (2N). The marginal cost is the rise in the "
             "median between two sizes divided by the rise in rows: flat when the work "
             "per row does not grow with the table.", ""]
    body = []
    for n in sizes:
        medians = results.constructed[n]
        floor = medians.get("true") or 0
        body.append(["%d (%d rows)" % (n, 2 * n), "above /bin/true"]
                    + ["%.3f" % ((medians[tool] - floor) * 1e6 / (2 * n)) if tool in medians else "—"
                       for tool in ["tabrix"] + PEERS])
    for low, high in zip(sizes, sizes[1:]):
        a, b = results.constructed[low], results.constructed[high]
        rows = 2 * (high - low)
        body.append(["%d → %d" % (low, high), "marginal"]
                    + ["%.3f" % ((b[tool] - a[tool]) * 1e6 / rows) if tool in a and tool in b else "—"
                       for tool in ["tabrix"] + PEERS])
    return lines + table(["Size N", "Cost (µs per row)", "tabrix"] + PEERS, body)


def hostile_section(results):
    """Each cache-hostile shape against its calm twin: the same tables with
    the names packed together, its report cut at the same ceiling."""
    if not results.hostile:
        return []
    lines = ["## Cache-hostile shapes (tabrix alone)", "",
             "Names that straddle 32 KiB block boundaries and cycle over many blocks, against a calm twin "
             "of the same tables with the names packed together. Both reports are cut at the 64 MiB "
             "ceiling. Goal: every ratio at most 2.", ""]
    body = []
    worst = None
    for name in sorted(results.hostile):
        if not name.startswith("hostile-"):
            continue
        twin = "calm-" + name[len("hostile-"):]
        hostile, calm = results.hostile[name], results.hostile.get(twin)
        body.append([name, ms(hostile), ms(calm), ratio(hostile, calm)])
        if calm:
            worst = max(worst or 0, hostile / calm)
    lines += table(["Image", "tabrix (ms)", "calm twin (ms)", "hostile/calm"], body)
    if worst is not None:
        lines += ["", "Worst ratio: %.2f." % worst]
    return lines


def notes_section(results):
    lines = ["## Run notes", ""]
    failures = []
    for path in sorted(glob.glob(os.path.join(results.folder, "failed_*"))):
        count = read_text(path, "0")
        if count != "0":
            failures.append("%s: %s images ended with a non-zero exit status"
                            % (os.path.basename(path)[7:], count))
    for path in sorted(glob.glob(os.path.join(results.folder, "status_*"))):
        status = read_text(path, "0")
        if status != "0":
            failures.append("%s: exit status %s" % (os.path.basename(path)[7:], status))
    lines += ["- Folder run: " + ("; ".join(failures) if failures else "every command exited 0") + "."]
    elapsed = read_text(os.path.join(results.folder, "elapsed_seconds"))
    if elapsed:
        lines.append("- Whole run took %s s." % elapsed)
    return lines


def report(results):
    about = results.about
    lines = ["# Benchmark results", ""]
    if about.get("note"):
        lines += ["**%s**" % about["note"], ""]
    lines += ["Taken by `bench/run_bench.sh` (see bench/README.md): one side-by-side run, "
              "medians of hyperfine runs.", ""]
    lines += machine_lines()
    lines += [
        "- Tabrix: commit %s, `tabrix IMAGE -o OUT` (all sections)" % about.get("tabrix_commit", "?"),
        "- Peers: %s (`objdump -p`); %s (`readpe %s`); %s (bench/pefile_walk.py)"
        % (about.get("objdump", "?"), about.get("readpe", "?"), about.get("readpe_options", "?"),
           about.get("python", "?")),
        "- Floors: `/bin/true`, `cat IMAGE` to /dev/null; %s" % about.get("hyperfine", "?"),
        "- Images: %s" % about.get("wine_dir", "?"),
        "- Load average at start: %s" % about.get("load", "?"),
        "",
    ]
    lines += summary_section(results) + [""]
    lines += scaling_section(results) + [""]
    hostile = hostile_section(results)
    if hostile:
        lines += hostile + [""]
    lines += images_section(results) + [""]
    lines += notes_section(results)
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 1
    text = report(Results(argv[1]))
    # The JSON benchmark's block (run_json_bench.sh) stays as it was.
    try:
        with open(argv[2]) as source:
            old = source.read()
        start = old.index("<!-- json-bench:start -->")
        end = old.index("<!-- json-bench:end -->")
        text += "\n" + old[start:end] + "<!-- json-bench:end -->\n"
    except (OSError, ValueError):
        pass
    with open(argv[2], "w") as out:
        out.write(text)
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
