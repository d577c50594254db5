#!/usr/bin/env python3
"""Sweeps the report's ceiling across whole documents and validates every cut.

Usage: validate_cut_documents.py WRITE_CUT_DOCUMENTS WRITE_DAMAGED_CORPUS SCHEMA

A JSON document cut at its ceiling must still validate: the cut closes what
is open and marks it, never adds a key to a map whose keys come from the
image, never leaves an object without its required keys. The sweep takes
images whose documents hold every kind of structure (resource trees, version
blocks, manifests, debug entries, delay and bound imports, relocations, the
hostile shapes of each) from the damaged corpus, and a few real DLLs of the
machine when there are any, and cuts each document at ceilings spread over
its whole length, one entry apart for small ones.
"""

import json
import os
import subprocess
import sys
import tempfile
import time

import jsonschema

# RoomForEntry keeps this much below the ceiling; a smaller ceiling cuts
# every document at its first entry.
ENTRY_MARGIN = 16 * 1024
# Cuts per image: small documents are cut every STEP bytes, larger ones at
# this many ceilings spread evenly.
MOST_CUTS = 60
STEP = 53
# Past this the cuts of a long document are much alike.
LONGEST = 64 * 1024
# The corpus images whose names start so: each holds structures whose cut
# the schema must allow.
CORPUS_PREFIXES = ("resources-", "version-", "manifest-", "provenance", "pe32plus-provenance", "debug-", "codeview-",
                   "rich-", "certificates-", "clr-", "loader", "delay", "bound", "tls-", "loadconfig-", "relocations",
                   "exceptions-", "pdata", "long-names", "sectioninfo-", "overlay-", "exports-", "imports-",
                   "endless-exports", "overlong-module-name", "unterminated-")
# Of a real image, the parts whose structures the test images have fewer of.
REAL_PARTS = "--parts=resources,version,manifest,debug,rich,checksum,clr,tls,loadconfig,delayimports,boundimports"
REAL_IMAGES = [
    "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/version.dll",
    "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/comctl32.dll",
    "/usr/lib/i386-linux-gnu/wine/i386-windows/version.dll",
    "/usr/lib/i386-linux-gnu/wine/i386-windows/shell32.dll",
]


def ceilings_for(size):
    """Ceilings from the smallest that writes an entry to one past the whole document."""
    first, last = ENTRY_MARGIN + 1, min(size, LONGEST) + ENTRY_MARGIN + 64
    step = max(STEP, (last - first) // MOST_CUTS)
    return list(range(first, last, step)) + [last]


def main():
    write_cut, write_corpus, schema_path = sys.argv[1:4]
    with open(schema_path) as source:
        schema = json.load(source)
    validator = jsonschema.Draft202012Validator(schema)
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run([write_corpus, scratch], check=True, stdout=subprocess.DEVNULL)
        images = sorted(os.path.join(scratch, name) for name in os.listdir(scratch) if name.startswith(CORPUS_PREFIXES))
        images = [("--parts=full", path) for path in images]
        images += [(REAL_PARTS, path) for path in REAL_IMAGES if os.path.exists(path)]
        documents = invalid = cut = 0
        for parts, image in images:
            sized = subprocess.run([write_cut, parts, image], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            if sized.returncode != 0:
                continue  # an image that does not load has no document to cut
            size = int(sized.stdout)
            ceilings = ceilings_for(size)
            run = subprocess.run([write_cut, parts, image, *map(str, ceilings)], stdout=subprocess.PIPE, check=True)
            lines = run.stdout.split(b"\n")[:-1]
            if len(lines) != len(ceilings):
                sys.exit("%s: %d documents for %d ceilings" % (image, len(lines), len(ceilings)))
            started = time.time()
            for ceiling, line in zip(ceilings, lines):
                documents += 1
                if len(line) + 1 > ceiling:
                    print("%s, ceiling %d: %d bytes" % (image, ceiling, len(line) + 1))
                    invalid += 1
                    continue
                document = json.loads(line.decode("utf-8"))
                cut += bool(document.get("truncated"))
                errors = list(validator.iter_errors(document))
                for error in errors[:1]:
                    deepest = jsonschema.exceptions.best_match([error])
                    while deepest.context:
                        deepest = jsonschema.exceptions.best_match(deepest.context)
                    print("%s, ceiling %d: %s at %s" % (os.path.basename(image), ceiling, deepest.message[:160],
                                                         "/".join(map(str, deepest.absolute_path))))
                invalid += bool(errors)
            if os.environ.get("SWEEP_TIMES"):
                print("%6.2f s %4d docs %8d bytes %s" % (time.time() - started, len(lines), size, os.path.basename(image)))
        print("images %d, documents %d, cut %d, invalid %d" % (len(images), documents, cut, invalid))
        if cut == 0:
            sys.exit("no document was cut: the sweep compared nothing")
        sys.exit(1 if invalid else 0)


if __name__ == "__main__":
    main()
