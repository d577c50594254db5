"""Reports on Windows images (PE32 and PE32+), made in this process.

    import tabrix
    doc = tabrix.report("a.dll")                       # the JSON document as Python objects
    doc = tabrix.report(data, name="a.dll")            # from bytes, bytearray, memoryview, mmap
    text = tabrix.report("a.dll", format="text")       # the text report
    for doc in tabrix.reports(paths, jobs=8):          # in input order, on 8 threads
        ...

Each report is the one the tabrix command writes for the same image, parts
and layout: the same load, walks and printers make it. The dictionary's keys
are those of the JSON schema (docs/report.schema.json), and json.dumps of it
gives what json.dumps gives of the command's document. The work runs with
the GIL released, so threads report in parallel.
"""

import collections
import concurrent.futures
import json
import os

from . import _tabrix

__all__ = ["Error", "report", "reports", "__version__"]
__version__ = _tabrix.version

_FORMATS = ("dict", "json", "text")
_LAYOUTS = {"auto": True, "pe32": False}


class Error(Exception):
    """An image that could not be loaded.

    path:   the image's name as given (a path, or the name given with bytes)
    step:   the step that failed, named as in the command's JSON error
            document: "open" or "read" when the system refused, else the
            header that is missing or came up short: "dos_header",
            "signature", "file_header", ...
    reason: what failed, as the command says it: "No such file or
            directory", "not a PE image: no MZ signature", "file too short
            for the PE file header", ...
    not_pe: why the input is no PE image at all ("no MZ signature", "the
            file is empty", ...), or None for a PE image that came up short
            or could not be read.
    """

    def __init__(self, path, step, reason, not_pe=None):
        super().__init__(f"{path}: {reason} (step {step})")
        self.path = path
        self.step = step
        self.reason = reason
        self.not_pe = not_pe

    def document(self, format="dict"):
        """The JSON document the command writes in the image's place on
        standard output (-f json -o -): a dict, or with format="json" its
        line of JSON Lines."""
        line = _tabrix.error_document(_name_bytes(self.path), self.step, os.fsencode(self.reason))
        return json.loads(line) if format == "dict" else line.decode("utf-8", "surrogateescape")


def _name_bytes(name):
    return os.fsencode(name) if name is not None else b""


def _parts_text(parts):
    if isinstance(parts, str):
        return parts
    return ",".join(parts)


def _check(layout, format):
    if layout not in _LAYOUTS:
        raise ValueError(f"unknown layout {layout!r} (auto or pe32)")
    if format not in _FORMATS:
        raise ValueError(f"unknown format {format!r} (dict, json or text)")


def _run(source, name, parts, layout, format):
    """The report's outcome as _tabrix gives it; runs without the GIL."""
    json_document = format != "text"
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        shown = name if name is not None else path
        return shown, _tabrix.report_path(os.fsencode(path), parts, _LAYOUTS[layout], json_document)
    shown = name if name is not None else ""
    return shown, _tabrix.report_buffer(source, _name_bytes(shown), parts, _LAYOUTS[layout], json_document)


def _finish(shown, outcome, format):
    """The report as format asks, or the Error of an image that could not be loaded."""
    status, step, message, data, not_pe = outcome
    if status == _tabrix.BAD_OPTIONS:
        raise ValueError(message.decode("utf-8", "surrogateescape"))
    if status == _tabrix.LOAD_FAILED:
        raise Error(os.fsdecode(shown) if isinstance(shown, bytes) else shown, step,
                    message.decode("utf-8", "surrogateescape"),
                    not_pe.decode("utf-8", "surrogateescape") or None)
    if format == "dict":
        return json.loads(data)
    return data.decode("utf-8", "surrogateescape")


def report(source, parts="all", layout="auto", format="dict", name=None):
    """The report of one image.

    source: a path (str, bytes path given as os.PathLike, or pathlib.Path),
            or the image's bytes as any contiguous buffer (bytes, bytearray,
            memoryview, mmap); a str is always a path.
    parts:  as the command's -s: "all" (the seven default parts), "full",
            "info,dos,debug", or a list of part names.
    layout: "auto" (each image in its own layout) or "pe32".
    format: "dict" (the JSON document as Python objects), "json" (its text,
            ended by a line break) or "text" (the text report). Texts are
            decoded as UTF-8 with surrogateescape: .encode("utf-8",
            "surrogateescape") gives the command's bytes.
    name:   the name the report shows; by default the path, or "" for bytes.

    A report cut at its 64 MiB ceiling says "truncated": true; one of a file
    that changed while it was read says "input_changed": true (the text
    report ends with a line saying so). Raises tabrix.Error when the image
    cannot be loaded, ValueError for an unknown part, layout or format.
    """
    _check(layout, format)
    shown, outcome = _run(source, name, _parts_text(parts), layout, format)
    return _finish(shown, outcome, format)


def reports(paths, jobs=None, parts="all", layout="auto", format="dict", errors="raise"):
    """The reports of many images, yielded in input order.

    paths:  paths or buffers, as report() takes them (any iterable; read
            lazily, a bounded number ahead).
    jobs:   how many reports run at once, each on a thread of its own
            without the GIL; by default one per processor.
    errors: "raise" ends the iteration with the tabrix.Error of the first
            image that cannot be loaded; "document" yields the document the
            command writes in its place (-f json -o -): a dict, or its JSON
            line; "yield" yields the tabrix.Error itself.
    """
    _check(layout, format)
    if errors not in ("raise", "document", "yield"):
        raise ValueError(f"unknown errors {errors!r} (raise, document or yield)")
    if errors == "document" and format == "text":
        raise ValueError('errors="document" needs format "dict" or "json"')
    parts = _parts_text(parts)
    jobs = jobs or os.cpu_count() or 1
    # The dictionaries are built on this thread, as they are taken: json
    # holds the GIL, the reports do not.
    pending = collections.deque()
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        sources = iter(paths)
        ahead = 4 * jobs
        for source in sources:
            pending.append(pool.submit(_run, source, None, parts, layout, format))
            if len(pending) >= ahead:
                yield _take(pending.popleft(), format, errors)
        while pending:
            yield _take(pending.popleft(), format, errors)


def _take(future, format, errors):
    shown, outcome = future.result()
    try:
        return _finish(shown, outcome, format)
    except Error as error:
        if errors == "raise":
            raise
        if errors == "yield":
            return error
        return error.document("dict" if format == "dict" else "json")
