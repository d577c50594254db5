#!/usr/bin/env python3
"""Picks the benchmark's file sets from a folder of images.

Usage: select_wine_sets.py DIR [COUNT]   (COUNT default 5)

Looks at every PE32 image in DIR (PE32+ and non-PE files are left out) and
prints tab-separated lines "SET PATH SIZE EXPORTS IMPORTS", where SET is
"largest", "exports" or "imports": the COUNT images with the largest file
size, the most exports and the most imports. Ties go by name, so the choice
is stable. A last line "all PATH ..." follows for every PE32 image.
"""

import os
import sys

import pefile

ENTRY_LIMIT = 1 << 24
pefile.MAX_IMPORT_SYMBOLS = ENTRY_LIMIT
PE32_MAGIC = 0x10B


def count_entries(path):
    """Returns (exports, imports) or None when the file is no PE32 image."""
    try:
        pe = pefile.PE(path, fast_load=True, max_symbol_exports=ENTRY_LIMIT,
                       max_repeated_symbol=ENTRY_LIMIT)
    except pefile.PEFormatError:
        return None
    try:
        if pe.OPTIONAL_HEADER.Magic != PE32_MAGIC:
            return None
        pe.parse_data_directories(directories=[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"],
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
        exports = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
        export_count = len(exports.symbols) if exports is not None else 0
        import_count = sum(len(d.imports) for d in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))
        return export_count, import_count
    finally:
        pe.close()


def main(argv):
    if len(argv) < 2 or argv[1] in ("-h", "--help"):
        sys.stderr.write(__doc__)
        return 1
    folder = argv[1]
    count = int(argv[2]) if len(argv) > 2 else 5
    images = []
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if not os.path.isfile(path):
            continue
        entries = count_entries(path)
        if entries is not None:
            images.append((path, os.path.getsize(path)) + entries)

    def best(key):
        return sorted(images, key=lambda image: (-key(image), image[0]))[:count]

    sets = [("largest", best(lambda i: i[1])),
            ("exports", best(lambda i: i[2])),
            ("imports", best(lambda i: i[3])),
            ("all", images)]
    for set_name, chosen in sets:
        for path, size, exports, imports in chosen:
            print("%s\t%s\t%d\t%d\t%d" % (set_name, path, size, exports, imports))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
