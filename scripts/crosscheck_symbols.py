#!/usr/bin/python3
"""Cross-checks the COFF SYMBOL TABLE part of `tabrix --layout auto` with objdump -t.

    /usr/bin/python3 scripts/crosscheck_symbols.py TABRIX [IMAGE_OR_FOLDER...]

Without images it reads Wine's i386 and x86_64 folders, the MinGW DLLs and
the launchers vendored by distlib and setuptools. Every image's JSON report
(-s symbols, many images per tabrix process) is held against
`x86_64-w64-mingw32-objdump -t`, which reads the i386 and x86-64 images
alike, record by record:
  - whether the image has a table (PointerToSymbolTable is not 0) and how
    many records objdump lists (it lists none without one);
  - every symbol: its index, name, Value, SectionNumber, Type, StorageClass
    and NumberOfAuxSymbols; a name from the string table counts as a long
    name too;
  - a FILE symbol's source file name, read from its auxiliary records,
    which objdump prints in place of the symbol's own name (".file");
  - every section definition (an auxiliary record of a STATIC symbol of
    Type 0): Length, NumberOfRelocations, NumberOfLinenumbers and, where
    objdump shows them (any is not 0), CheckSum, Number and Selection.
Each disagreement is put down to its known cause and counted; one without
a known cause, a report that was cut, an image missing, a peer that failed
on an image it reads, or a kind of value never compared fails the run.
"""
import re
import sys

import crosscheck_common as common

OBJDUMP = "x86_64-w64-mingw32-objdump"
BATCH = 32
CLASS_FILE = 103
CLASS_STATIC = 3
# Each is compared at least once, or the run fails.
COMPARED = ["tables", "symbols", "long names", "file names", "section definitions"]

# Kinds of disagreement whose cause is known, with that cause.
EXPLAINED = {}

SYMBOL = re.compile(rb"^\[\s*(\d+)\]\(sec\s+(-?\d+)\)\(fl 0x[0-9a-f]+\)\(ty\s+([0-9a-f]+)\)\(scl\s+(\d+)\) "
                    rb"\(nx (\d+)\) 0x([0-9a-f]+) (.*)$")
SECTION_AUX = re.compile(rb"^AUX scnlen 0x([0-9a-f]+) nreloc (\d+) nlnno (\d+)"
                         rb"(?: checksum 0x([0-9a-f]+) assoc (\d+) comdat (\d+))?$")


def objdump_symbols(path, tally):
    """objdump's symbols, each [index, section, type, class, aux count, value,
    name bytes, section definition or None]; None when objdump failed (the
    tally has why)."""
    dump = common.run_objdump(["-t"], path, tally, program=OBJDUMP, text=False)
    if dump is None:
        return None
    symbols = []
    for line in dump.split(b"\n"):
        match = SYMBOL.match(line)
        if match:
            index, section, kind, storage, aux, value, name = match.groups()
            symbols.append([int(index), int(section), int(kind, 16), int(storage), int(aux), int(value, 16),
                            name, None])
            continue
        match = SECTION_AUX.match(line)
        if match and symbols and symbols[-1][7] is None:
            symbols[-1][7] = tuple(int(group, 16) if i in (0, 3) else int(group)
                                   for i, group in enumerate(match.groups()) if group is not None)
    return symbols


def name_bytes(fields, key):
    """A name as the report gives it: its bytes (key_hex where it is not UTF-8)."""
    if key + "_hex" in fields:
        return bytes.fromhex(fields[key + "_hex"])
    return fields.get(key, "").encode("utf-8")


def ours_symbols(part):
    """The part's symbols, in table order."""
    return part.get("symbols", []) if isinstance(part, dict) else []


def section_definition(symbol):
    aux = symbol.get("aux", [])
    if not aux or aux[0].get("form") != "section_definition":
        return None
    first = aux[0]
    values = (first["Length"], first["NumberOfRelocations"], first["NumberOfLinenumbers"])
    extra = (first["CheckSum"], first["Number"], first["Selection"])
    return values + extra if any(extra) else values


def check_image(path, document, tally):
    """Holds one image's symbol table against objdump's, into tally."""
    theirs = objdump_symbols(path, tally)
    if theirs is None:
        return
    tally.image()
    if document.get("truncated"):
        tally.disagree("report cut", path)
        return
    part = document["symbols"]
    ours = ours_symbols(part)
    present = bool(part.get("present"))
    if not present and theirs:
        tally.disagree("table objdump lists, the report not", path, "%d symbols" % len(theirs))
        return
    if not present:
        return
    tally.count("tables")
    if part.get("truncated"):
        tally.disagree("table marked cut", path)
    if len(ours) != len(theirs):
        tally.disagree("symbol count differs", path, "%d, objdump %d" % (len(ours), len(theirs)))
    for mine, their in zip(ours, theirs):
        index, section, kind, storage, aux, value, their_name, their_section = their
        fields = (mine["index"], mine["SectionNumber"], mine["Type"], mine["StorageClass"],
                  mine["NumberOfAuxSymbols"], mine["Value"])
        if fields != (index, section, kind, storage, aux, value):
            tally.disagree("symbol fields differ", path, "record %d: %r, objdump %r" % (
                index, fields, (index, section, kind, storage, aux, value)))
            continue
        if storage == CLASS_FILE:
            name, kind_name = name_bytes(mine, "file_name"), "file names"
        else:
            name, kind_name = name_bytes(mine, "Name"), "long names" if "Name_offset" in mine else None
        if name != their_name:
            tally.disagree("name differs", path, "record %d: %r, objdump %r" % (index, name, their_name))
            continue
        tally.count("symbols")
        if kind_name:
            tally.count(kind_name)
        if storage == CLASS_STATIC and kind == 0 and aux:
            if section_definition(mine) != their_section:
                tally.disagree("section definition differs", path, "record %d: %r, objdump %r" % (
                    index, section_definition(mine), their_section))
            else:
                tally.count("section definitions")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    tabrix = sys.argv[1]
    images = [path for path in common.chosen_images(sys.argv[2:]) if common.is_pe(path)]
    tally = common.Tally(COMPARED, EXPLAINED)
    common.check_in_pool(tally, tabrix, images, ["--layout", "auto", "-s", "symbols"], check_image, batch=BATCH)
    print("%d images found" % len(images))
    sys.exit(tally.finish())


if __name__ == "__main__":
    main()
