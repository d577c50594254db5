#!/usr/bin/env python3
"""The pefile side of the benchmark: load images and walk what a report holds.

Usage: pefile_walk.py [-o OUT] IMAGE...

For each image: load the headers (fast load), parse the export and import
directories only, then walk the DOS, file and optional headers, the data
directories, the section headers, every export and every import, writing one
short line per item to OUT (default standard output) so no work is skipped.
Many images may be given: they are all walked in this one process.
The entry limits are raised so large tables are not cut at 8192 entries.
"""

import sys

import pefile

# pefile gives up on tables past these counts by default (8192 entries).
ENTRY_LIMIT = 1 << 24
pefile.MAX_IMPORT_SYMBOLS = ENTRY_LIMIT
EXPORT_AND_IMPORT = [
    pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"],
    pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
]


def write_structure(out, structure):
    for field in structure.__keys__:
        name = field[0]
        value = getattr(structure, name)
        if isinstance(value, int):
            out.write("  %s 0x%x\n" % (name, value))
        else:
            out.write("  %s %r\n" % (name, value))


def walk(path, out):
    pe = pefile.PE(path, fast_load=True, max_symbol_exports=ENTRY_LIMIT,
                   max_repeated_symbol=ENTRY_LIMIT)
    pe.parse_data_directories(directories=list(EXPORT_AND_IMPORT))
    out.write("%s\n" % path)
    write_structure(out, pe.DOS_HEADER)
    write_structure(out, pe.FILE_HEADER)
    write_structure(out, pe.OPTIONAL_HEADER)
    for directory in pe.OPTIONAL_HEADER.DATA_DIRECTORY:
        out.write("  %s 0x%x 0x%x\n" % (directory.name, directory.VirtualAddress, directory.Size))
    for section in pe.sections:
        out.write("  %r 0x%x 0x%x 0x%x 0x%x 0x%x\n" % (
            section.Name, section.Misc_VirtualSize, section.VirtualAddress,
            section.SizeOfRawData, section.PointerToRawData, section.Characteristics))

    exports = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    if exports is not None:
        write_structure(out, exports.struct)
        out.write("  module %r\n" % pe.get_string_at_rva(exports.struct.Name))
        for symbol in exports.symbols:
            out.write("  0x%x %r %d\n" % (symbol.address or 0, symbol.name, symbol.ordinal))

    for descriptor in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        write_structure(out, descriptor.struct)
        out.write("  module %r\n" % descriptor.dll)
        for symbol in descriptor.imports:
            if symbol.import_by_ordinal:
                out.write("  0x%x ordinal %d\n" % (symbol.address, symbol.ordinal))
            else:
                out.write("  0x%x %r\n" % (symbol.address, symbol.name))
    pe.close()


def main(argv):
    args = argv[1:]
    out_path = None
    if len(args) >= 2 and args[0] == "-o":
        out_path, args = args[1], args[2:]
    if not args or args[0] in ("-h", "--help"):
        sys.stderr.write(__doc__)
        return 1
    out = open(out_path, "w") if out_path else sys.stdout
    failed = 0
    for path in args:
        try:
            walk(path, out)
        except (pefile.PEFormatError, OSError) as error:
            sys.stderr.write("%s: %s\n" % (path, error))
            failed += 1
    out.flush()
    if out_path:
        out.close()
    return 2 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
