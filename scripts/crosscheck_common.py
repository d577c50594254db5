"""What every cross-check step shares: the images on this machine, runs of
tabrix and of the peers (objdump, osslsigncode, ssdeep...) with their exit
status checked, and a tally that fails a step which compared nothing.

A step uses it like this:

    import crosscheck_common as common

    def check(path, document, tally):  # module-level: it runs in worker processes
        tally.image()
        dump = common.run_objdump(["-p"], path, tally)
        if dump is None:
            return  # the tally has the failure, explained or not
        tally.count("exported names", 3)
        tally.disagree("exported names", path, "entry 4: 'a' against 'b'")  # one that differs

    tally = common.Tally(["section names", "exported names"], EXPLAINED)
    paths = common.chosen_images(sys.argv[2:])
    common.check_in_pool(tally, tabrix, paths, ["-s", "exports"], check)
    sys.exit(tally.finish())

finish() prints the tally and returns the exit status: 1 when no image was
compared, when a kind the step names was never compared, or on any
disagreement (a peer's failure included) whose kind has no known cause. Its
last line says what was compared, per kind. Plain data only, so a tally built
in a worker process is sent back and added with `+=`.
"""
import collections
import concurrent.futures
import functools
import glob
import hashlib
import json
import os
import struct
import subprocess

WINE32 = "/usr/lib/i386-linux-gnu/wine/i386-windows"
WINE64 = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
# Folders searched for the Python launchers pip's distlib and setuptools carry.
LAUNCHER_ROOTS = ("/usr", "/opt", "/root", "/home")
LAUNCHER_FOLDERS = ("distlib", "setuptools")

# The machines this objdump reads (`objdump -i`: pe-i386, pe-x86-64 and their pei- forms).
OBJDUMP_MACHINES = {0x14C: "i386", 0x8664: "x86-64"}
MACHINE_NAMES = {0x14C: "i386", 0x8664: "x86-64", 0x1C0: "ARM", 0x1C4: "ARMv7 Thumb", 0xAA64: "ARM64",
                 0x200: "IA64"}

# Causes every step may meet. A peer's failure counts as explained only when
# the step has checked the fact the cause names.
OBJDUMP_UNKNOWN_MACHINE = "objdump does not know the image's machine"
COMMON_EXPLAINED = {
    OBJDUMP_UNKNOWN_MACHINE: "this objdump reads i386 and x86-64 images only; the image's Machine field, "
    "read here, names another machine, so objdump lists nothing to compare",
}
PEER_FAILED = "a peer failed"
TOOL_FAILED = "tabrix failed"
EXAMPLES_PER_KNOWN_KIND = 3
EXAMPLES_PER_UNKNOWN_KIND = 20


# --- images -------------------------------------------------------------------

def files_in(folder):
    """The regular files directly in folder, sorted; none when it is missing."""
    if not os.path.isdir(folder):
        return []
    paths = (os.path.join(folder, name) for name in os.listdir(folder))
    return sorted(path for path in paths if os.path.isfile(path))


def files_under(roots, accept):
    """Regular files below the roots whose path accept() takes, sorted."""
    found = []
    for root in roots:
        for folder, _subfolders, names in os.walk(root):
            found += [os.path.join(folder, name) for name in names if accept(os.path.join(folder, name))]
    return sorted(path for path in found if os.path.isfile(path))


def mingw_dlls():
    """The MinGW-w64 runtime DLLs of both widths."""
    return files_under(["/usr"], lambda path: path.endswith(".dll") and "mingw" in path)


def python_launchers():
    """The launchers (`*.exe`) of distlib and setuptools, one per content."""
    found = files_under(LAUNCHER_ROOTS, lambda path: path.endswith(".exe") and
                        any(("/%s/" % word) in path for word in LAUNCHER_FOLDERS))
    return unique_contents(found)


def default_images(wine32=True, wine64=True, mingw=True, launchers=True):
    """The real images of this machine the cross-checks read without arguments."""
    return (files_in(WINE32) if wine32 else []) + (files_in(WINE64) if wine64 else []) + \
        (mingw_dlls() if mingw else []) + (python_launchers() if launchers else [])


def chosen_images(arguments, default=default_images):
    """The images the command line names (paths, folders, globs), or else default()."""
    return expand(arguments) if arguments else default()


def expand(sources):
    """The files that paths, folders (their files) and glob patterns name, in order."""
    files = []
    for source in sources:
        for path in sorted(glob.glob(source)) or [source]:
            files += files_in(path) if os.path.isdir(path) else [path] if os.path.isfile(path) else []
    return files


def unique_contents(paths):
    """paths without the later copies of a content already listed."""
    unique, seen = [], set()
    for path in paths:
        with open(path, "rb") as image:
            digest = hashlib.sha256(image.read()).digest()
        if digest not in seen:
            seen.add(digest)
            unique.append(path)
    return unique


def machine(path):
    """The file header's Machine of a PE image, or None when path is no PE image."""
    try:
        with open(path, "rb") as image:
            head = image.read(64)
            if len(head) < 64 or head[:2] != b"MZ":
                return None
            image.seek(struct.unpack_from("<I", head, 60)[0])
            header = image.read(6)
    except OSError:
        return None
    if len(header) < 6 or header[:4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", header, 4)[0]


def is_pe(path):
    return machine(path) is not None


def machine_name(value):
    return "%s (0x%X)" % (MACHINE_NAMES.get(value, "Machine"), value) if value is not None else "no PE image"


def in_batches(items, size):
    return [items[start:start + size] for start in range(0, len(items), size)]


# --- runs ---------------------------------------------------------------------

class RunFailed(Exception):
    """A program exited otherwise than it should: the step has no answer from it."""

    def __init__(self, argv, returncode, stderr):
        self.argv, self.returncode = argv, returncode
        self.stderr = stderr if isinstance(stderr, str) else stderr.decode("utf-8", "replace")
        shown = " ".join(argv[:6]) + (" ..." if len(argv) > 6 else "")
        super().__init__("%s: exit status %d: %s" % (shown, returncode, self.stderr.strip()[:300]))


def run(argv, allowed=(0,), text=True):
    """The finished run of argv; RunFailed when it could not start or its exit
    status is not one of allowed (None: any status the program chose; a signal
    that ended it never passes)."""
    try:
        done = subprocess.run(argv, capture_output=True, text=text, errors="replace" if text else None)
    except OSError as error:
        raise RunFailed(argv, 127, str(error)) from error
    if done.returncode < 0 or allowed is not None and done.returncode not in allowed:
        raise RunFailed(argv, done.returncode, done.stderr)
    return done


def tabrix_documents(tabrix, paths, options=(), batch=64):
    """Each path's JSON document, by path, from `tabrix --format json -o - OPTIONS PATHS`
    run on batches of paths. RunFailed when a run gives another count of documents
    than of paths, or an exit status its documents do not account for: 2 for
    documents that say an image was not loaded, 3 for documents cut at the ceiling."""
    documents = {}
    for chunk in in_batches(list(paths), batch):
        argv = [tabrix, "--format", "json", "-o", "-", *options, "--", *chunk]
        done = run(argv, allowed=None, text=False)
        lines = done.stdout.decode("utf-8").splitlines()
        if len(lines) != len(chunk):
            raise RunFailed(argv, done.returncode, "%d documents for %d images; %s" % (
                len(lines), len(chunk), done.stderr.decode("utf-8", "replace")))
        batch_documents = [json.loads(line) for line in lines]
        allowed = {0}
        allowed |= {2} if any("error" in document for document in batch_documents) else set()
        allowed |= {3} if any(document.get("truncated") for document in batch_documents) else set()
        if done.returncode not in allowed:
            raise RunFailed(argv, done.returncode, done.stderr)
        documents.update(zip(chunk, batch_documents))
    return documents


def check_documents(tabrix, paths, options, check, compared, explained, peer_errors=(), whole_only=False):
    """One batch of a step: each path's document from tabrix with options, handed
    to check(path, document, tally), in a Tally of its own that the step adds to
    its total. A document that says the image was not loaded, or (whole_only)
    one cut at the ceiling, is a disagreement, and so is an exception of
    peer_errors (a peer that cannot read the image). Module-level, so that a
    process pool can run batches side by side."""
    tally = Tally(compared, explained)
    try:
        documents = tabrix_documents(tabrix, paths, options)
    except RunFailed as failure:
        tally.disagree(TOOL_FAILED, paths[0], str(failure))
        return tally
    for path in paths:
        document = documents[path]
        if "error" in document:
            tally.disagree("tabrix cannot read the image", path, document["error"]["message"])
        elif whole_only and document.get("truncated"):
            tally.disagree("tabrix cut the document", path, "the document reached its ceiling")
        else:
            try:
                check(path, document, tally)
            except peer_errors as error:
                tally.disagree("pefile cannot read the image", path, str(error))
    return tally


def pooled(tally, function, *arguments, workers=None):
    """tally with the tallies of function over the arguments (as map takes them)
    added, run in worker processes side by side."""
    with concurrent.futures.ProcessPoolExecutor(max_workers=workers or os.cpu_count() or 2) as pool:
        for part in pool.map(function, *arguments):
            tally += part
    return tally


def check_in_pool(tally, tabrix, paths, options, check, peer_errors=(), whole_only=False, workers=None, batch=64):
    """tally with check_documents run over paths in batches, side by side: the
    usual body of a step that checks each image's document on its own."""
    check_batch = functools.partial(check_documents, tabrix, options=options, check=check, compared=tally.kinds,
                                    explained=tally.explained, peer_errors=peer_errors, whole_only=whole_only)
    return pooled(tally, check_batch, in_batches(list(paths), batch), workers=workers)


def run_objdump(options, path, tally, program="objdump", text=True):
    """objdump's output for path (bytes unless text), or None when objdump
    failed. A failure is put down to the image's machine only when its
    Machine field names one this objdump does not read; any other is a
    disagreement without a known cause. program: an objdump of another name
    (x86_64-w64-mingw32-objdump), which reads the same machines."""
    try:
        return run([program, *options, path], text=text).stdout
    except RunFailed as failure:
        value = machine(path)
        if value is not None and value not in OBJDUMP_MACHINES:
            tally.disagree(OBJDUMP_UNKNOWN_MACHINE, path, machine_name(value))
        else:
            tally.disagree(PEER_FAILED, path, "%s (%s)" % (failure, machine_name(value)))
        return None


# --- the tally ----------------------------------------------------------------

class Tally:
    """What a step compared, per kind, and each disagreement, by kind."""

    def __init__(self, kinds, explained=None):
        """kinds: what the step compares; each must be compared at least once.
        explained: {disagreement kind: its known cause}."""
        self.kinds = list(kinds)
        self.explained = dict(COMMON_EXPLAINED, **(explained or {}))
        self.images = 0
        self.compared = collections.Counter()
        self.disagreements = collections.Counter()
        self.examples = collections.defaultdict(list)

    def image(self, count=1):
        """An image the tool read and the step compared."""
        self.images += count

    def count(self, kind, count=1):
        """count items of kind compared (each disagreement among them goes to disagree() too)."""
        self.compared[kind] += count

    def disagree(self, kind, image, detail=""):
        """A disagreement; explained when the step's table knows its kind."""
        self.disagreements[kind] += 1
        limit = EXAMPLES_PER_KNOWN_KIND if kind in self.explained else EXAMPLES_PER_UNKNOWN_KIND
        if len(self.examples[kind]) < limit:
            self.examples[kind].append("%s: %s" % (image, detail) if detail else image)

    def __iadd__(self, other):
        self.images += other.images
        self.compared += other.compared
        self.disagreements += other.disagreements
        for kind, examples in other.examples.items():
            limit = EXAMPLES_PER_KNOWN_KIND if kind in self.explained else EXAMPLES_PER_UNKNOWN_KIND
            self.examples[kind] = (self.examples[kind] + examples)[:limit]
        return self

    def unexplained(self):
        return sum(count for kind, count in self.disagreements.items() if kind not in self.explained)

    def failures(self):
        """Why the step fails, one line each; none when it passes."""
        reasons = []
        if not self.images:
            reasons.append("no image was compared")
        missing = [kind for kind in self.kinds if not self.compared[kind]]
        if missing:
            reasons.append("nothing compared of: " + ", ".join(missing))
        if self.unexplained():
            reasons.append("%d disagreements without a known cause" % self.unexplained())
        return reasons

    def summary(self):
        """One line: what was compared, per kind, and how many disagreed."""
        kinds = self.kinds + sorted(kind for kind in self.compared if kind not in self.kinds)
        parts = ["%d images" % self.images] + ["%d %s" % (self.compared[kind], kind) for kind in kinds]
        explained = sum(self.disagreements.values()) - self.unexplained()
        return "compared %s; disagreements: %d explained, %d unexplained" % (
            ", ".join(parts), explained, self.unexplained())

    def finish(self):
        """Prints every kind of disagreement with its cause or examples, then why
        the step fails if it does, then the summary line. The exit status."""
        for kind, count in sorted(self.disagreements.items()):
            cause = self.explained.get(kind)
            print("%s %s: %d" % ("explained" if cause else "UNEXPLAINED", kind, count))
            if cause:
                print("    cause: " + cause)
            for example in self.examples[kind]:
                print("    " + example)
        reasons = self.failures()
        for reason in reasons:
            print("FAILED: " + reason)
        print(self.summary())
        return 1 if reasons else 0
