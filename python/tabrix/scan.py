"""A scan of many images on a Dask cluster, written as JSON Lines.

    python3 -m tabrix.scan OUTDIR PATH...                  # a local cluster, a worker per processor
    python3 -m tabrix.scan --scheduler tcp://HOST:8786 OUTDIR PATH...   # a running cluster

PATH is an image or a folder (its files, all levels down, in name order).
The images are cut into partitions in order; each partition is reported on a
worker by tabrix.reports and written as OUTDIR/part-NNNNN.jsonl, so that the
partitions, taken in name order, are the command's JSON Lines for the same
images in the same order (tabrix --format json -o - PATH...): a document per
image, or the error document of one that could not be loaded.

With --timeout SECONDS each partition is reported in a child process of its
worker; an image without its report within that time has the child killed
and gets an error document with the step "timeout". Without it the reports
run inside the worker: Tabrix bounds every walk and never crashes, so a
damaged image costs at most the time of a report cut at its ceiling.
"""

import argparse
import os
import select
import subprocess
import sys
import time

import tabrix


def image_paths(paths):
    """The images named: files as given, folders walked in name order."""
    for path in paths:
        if os.path.isdir(path):
            for folder, folders, files in os.walk(path):
                folders.sort()
                for name in sorted(files):
                    yield os.path.join(folder, name)
        else:
            yield path


def report_lines(paths, parts="all", layout="auto", jobs=1):
    """The JSON Lines of paths, in order, without line breaks."""
    return [line.rstrip("\n") for line in
            tabrix.reports(paths, jobs=jobs, parts=parts, layout=layout, format="json", errors="document")]


def timeout_document(path, seconds):
    # The error document the command writes, so it follows the format's
    # version; without its line break, as the lines read here are.
    line = tabrix.Error(path, "timeout", f"no report within {seconds:g} s").document(format="json")
    return line.rstrip("\n")


def report_lines_in_child(paths, parts, layout, seconds):
    """report_lines, in a child process that is killed when one image takes
    longer than seconds; the images after it go to a new child."""
    lines = []
    remaining = list(paths)
    while remaining:
        child = subprocess.Popen([sys.executable, "-m", "tabrix.scan", "--child", "--parts", parts,
                                  "--layout", layout], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        child.stdin.write(b"".join(os.fsencode(path) + b"\0" for path in remaining))
        child.stdin.close()
        # The child says it is ready before its first report: its start
        # is not the image's time.
        pending = child.stdout.read1(1 << 20) if hasattr(child.stdout, "read1") else b""
        if not pending.startswith(b"\n"):
            child.kill()
            child.wait()
            raise RuntimeError("the report child process did not start")
        pending = pending[1:]
        while remaining:
            deadline = time.monotonic() + seconds
            while b"\n" not in pending:
                wait = deadline - time.monotonic()
                ready = select.select([child.stdout], [], [], max(wait, 0))[0] if wait > 0 else []
                if not ready:
                    break
                piece = os.read(child.stdout.fileno(), 1 << 20)
                if not piece:
                    break
                pending += piece
            if b"\n" not in pending:
                child.kill()
                lines.append(timeout_document(remaining.pop(0), seconds))
                break
            line, pending = pending.split(b"\n", 1)
            lines.append(line.decode("utf-8", "surrogateescape"))
            remaining.pop(0)
        child.stdout.close()
        child.wait()
    return lines


def child_main(parts, layout):
    """--child: paths on standard input, NUL after each; lines on standard output."""
    out = sys.stdout.buffer
    out.write(b"\n")
    out.flush()
    data = sys.stdin.buffer.read()
    paths = [os.fsdecode(path) for path in data.split(b"\0")[:-1]]
    for line in tabrix.reports(paths, jobs=1, parts=parts, layout=layout, format="json", errors="document"):
        out.write(line.encode("utf-8", "surrogateescape"))
        out.flush()


def _partition_lines(paths, parts, layout, timeout):
    paths = list(paths)
    if timeout:
        return report_lines_in_child(paths, parts, layout, timeout)
    return report_lines(paths, parts, layout)


def scan(paths, outdir, client, parts="all", layout="auto", partitions=None, timeout=None):
    """Reports every image of paths on the cluster of client into
    OUTDIR/part-NNNNN.jsonl; returns the files written, in order."""
    import dask.bag

    paths = list(image_paths(paths))
    if not paths:
        return []
    if partitions is None:
        threads = sum(client.nthreads().values()) or 1
        # Several partitions a thread, so that a slow one does not hold the
        # scan up, and not so many that the scheduler's cost shows.
        partitions = max(1, min(len(paths), 4 * threads, len(paths) // 16 or 1))
    os.makedirs(outdir, exist_ok=True)
    bag = dask.bag.from_sequence(paths, npartitions=partitions)
    lines = bag.map_partitions(_partition_lines, parts, layout, timeout)
    files = lines.to_textfiles(os.path.join(outdir, "part-*.jsonl"), name_function=lambda i: f"{i:05d}",
                               last_endline=True, compute=False)
    client.compute(files, sync=True)
    return sorted(os.path.join(outdir, name) for name in os.listdir(outdir) if name.startswith("part-"))


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m tabrix.scan", description=__doc__.split("\n\n")[0])
    parser.add_argument("outdir", nargs="?", help="the folder the JSON Lines partitions go to")
    parser.add_argument("paths", nargs="*", help="images, or folders of images")
    parser.add_argument("--scheduler", help="the address of a running cluster's scheduler (tcp://HOST:8786); "
                                            "by default a local cluster is started")
    parser.add_argument("--workers", type=int, default=os.cpu_count(), help="worker processes of the local cluster")
    parser.add_argument("--partitions", type=int, help="how many partitions (files) the scan is cut into")
    parser.add_argument("-s", "--parts", default="all", help="the parts, as tabrix -s takes them")
    parser.add_argument("--layout", default="auto", choices=("auto", "pe32"))
    parser.add_argument("--timeout", type=float, help="seconds an image may take, in a child process of its worker")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    if args.child:
        child_main(args.parts, args.layout)
        return 0
    if not args.outdir or not args.paths:
        parser.error("give OUTDIR and at least one PATH")

    import distributed

    if args.scheduler:
        client = distributed.Client(args.scheduler)
        cluster = None
    else:
        cluster = distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                           dashboard_address=None)
        client = distributed.Client(cluster)
    try:
        files = scan(args.paths, args.outdir, client, args.parts, args.layout, args.partitions, args.timeout)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    print(f"{len(files)} partitions written to {args.outdir}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
