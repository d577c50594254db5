"""The library's speed, as ratios taken in one run:

1. In one Python process over Wine's i386 folder: tabrix.report (the seven
   default parts as dicts, and as JSON text), and tabrix.reports on threads,
   against pefile.PE() (full parse) and pefile.PE(fast_load=True).
2. The Dask scan (python3 -m tabrix.scan's scan()) over both Wine folders on a
   local cluster of 1, 2 and 4 worker processes, against the command over the
   same images in one process (tabrix --format json -o -), and against the
   command with -j when it has it. Cluster start is not counted.

    /usr/bin/python3 bench/library_bench.py BUILD   (BUILD/tabrix, BUILD/python)

Writes the Markdown tables on standard output. Each figure is the median of
its rounds; the rounds of the sides alternate, so a load that comes and goes
falls on all of them alike.
"""
import glob
import os
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1])
sys.path.insert(0, os.path.join(BUILD, "python"))
os.environ["PYTHONPATH"] = os.path.join(BUILD, "python") + os.pathsep + os.environ.get("PYTHONPATH", "")

import pefile  # noqa: E402
import tabrix  # noqa: E402
from tabrix import scan  # noqa: E402

I386 = "/usr/lib/i386-linux-gnu/wine/i386-windows"
X86_64 = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
PROGRAM = os.path.join(BUILD, "tabrix")


def files(folder):
    return sorted(p for p in glob.glob(os.path.join(folder, "*")) if os.path.isfile(p))


def timed(work):
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def rounds(sides, count):
    """Median seconds of each side over count alternating rounds."""
    seconds = {name: [] for name in sides}
    for _ in range(count):
        for name, work in sides.items():
            seconds[name].append(timed(work))
    return {name: statistics.median(values) for name, values in seconds.items()}


def each(paths, make):
    def work():
        for path in paths:
            try:
                make(path)
            except (tabrix.Error, pefile.PEFormatError):
                pass
    return work


def in_process(paths):
    jobs = os.cpu_count()
    fast = rounds({
        "tabrix.report (dict)": each(paths, tabrix.report),
        "tabrix.report (json text)": each(paths, lambda p: tabrix.report(p, format="json")),
        f"tabrix.reports, jobs={jobs} (dict)": lambda: list(tabrix.reports(paths, jobs=jobs, errors="document")),
        "pefile.PE(fast_load=True)": each(paths, lambda p: pefile.PE(p, fast_load=True)),
    }, 5)
    # The full parse takes tens of seconds a round.
    fast.update(rounds({"pefile.PE() (full parse)": each(paths, pefile.PE)}, 1))
    return fast


def command_json(paths, extra=()):
    def work():
        with open(os.devnull, "wb") as null:
            subprocess.run([PROGRAM, *extra, "--layout", "auto", "--format", "json", "-o", "-", *paths], stdout=null,
                           stderr=subprocess.DEVNULL)
    return work


def command_has_jobs():
    usage = subprocess.run([PROGRAM, "--help"], stdout=subprocess.PIPE).stdout.decode()
    return "--jobs" in usage or "\n  -j" in usage


def scans(paths, workers_list):
    import distributed

    results = {}
    sides = {"tabrix, one process": command_json(paths)}
    if command_has_jobs():
        sides[f"tabrix -j {os.cpu_count()}"] = command_json(paths, ("-j", str(os.cpu_count())))
    results.update(rounds(sides, 3))
    for workers in workers_list:
        cluster = distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                           dashboard_address=None)
        client = distributed.Client(cluster)
        try:
            def work():
                with tempfile.TemporaryDirectory() as outdir:
                    scan.scan(paths, outdir, client)
            work()  # the workers import the module once
            results.update({f"Dask scan, {workers} worker{'s' if workers > 1 else ''}": v
                            for v in rounds({"scan": work}, 3).values()})
        finally:
            client.close()
            cluster.close()
    return results


def table(title, results, base):
    lines = [f"### {title}", "", f"| side | median s | ratio to {base} |", "|---|---:|---:|"]
    for name, seconds in results.items():
        lines.append(f"| {name} | {seconds:.3f} | {seconds / results[base]:.2f} |")
    return "\n".join(lines) + "\n"


def main():
    i386 = files(I386)
    print(f"- Taken: {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; load average at start: "
          f"{' '.join(f'{x:.2f}' for x in os.getloadavg())}; {os.cpu_count()} processors")
    print(f"- Python {sys.version.split()[0]}, pefile {pefile.__version__}, tabrix {tabrix.__version__}\n")
    results = in_process(i386)
    print(table(f"In one process: Wine's i386 folder ({len(i386)} images, the default parts)", results,
                "pefile.PE(fast_load=True)"))
    both = i386 + files(X86_64)
    results = scans(both, (1, 2, 4))
    print(table(f"Dask scan against the command: both Wine folders ({len(both)} images, JSON Lines)", results,
                "tabrix, one process"))


if __name__ == "__main__":
    main()
