#!/usr/bin/python3
"""Cross-checks the debug, rich and checksum parts against pefile and objdump -p.

    /usr/bin/python3 scripts/crosscheck_provenance.py TABRIX [IMAGE_OR_FOLDER...]

Run with the system python, which has pefile. Without images it checks
every image of Wine's i386 and x86_64 folders, the MinGW DLLs and the
Python launchers (distlib's and setuptools') found on the machine, each read
with --layout auto. For each image it compares:
  - the computed checksum with pefile's generate_checksum(), and CheckSum;
  - every debug entry's fields, and a CodeView record's GUID, age and path,
    with pefile's DIRECTORY_ENTRY_DEBUG and with objdump -p;
  - the Rich header's entries and key with pefile's RICH_HEADER, and the
    computed Rich checksum with the linker's algorithm written out here.
It prints each disagreement with its known cause, counts them by kind, and
fails on any of a kind it cannot explain.
"""
import re
import struct
import sys

import pefile

import crosscheck_common as common

BATCH = 64
DEBUG_FIELDS = ["Characteristics", "TimeDateStamp", "MajorVersion", "MinorVersion", "Type", "SizeOfData",
                "AddressOfRawData", "PointerToRawData"]
# Each is compared at least once, or the run fails.
COMPARED = ["checksums", "debug entries", "debug entries against objdump", "CodeView records",
            "CodeView records against objdump", "Rich headers", "Rich entries"]

# Kinds of difference whose cause is known, with that cause. They are
# counted and shown, and do not fail the check.
EXPLAINED = {
    "pefile path NUL": "pefile keeps the PDB path's trailing NUL; the report ends the path at it",
}


def guid_of(entry):
    return "%08X-%04X-%04X-%02X%02X-%s" % (entry.Signature_Data1, entry.Signature_Data2, entry.Signature_Data3,
                                           entry.Signature_Data4, entry.Signature_Data5,
                                           entry.Signature_Data6.hex().upper())


def rich_checksum(data, start, entries):
    """The linker's Rich checksum, written out independently of the tool."""
    def rotate(value, by):
        by %= 32
        return ((value << by) | (value >> (32 - by))) & 0xFFFFFFFF if by else value
    total = start
    for i in range(start):
        if not 0x3C <= i < 0x40:
            total += rotate(data[i], i)
    for entry in entries:
        total += rotate((entry["ProductId"] << 16) | entry["BuildNumber"], entry["Count"])
    return total & 0xFFFFFFFF


def objdump_debug(path, tally):
    """objdump -p's debug entries: (type, size, rva, offset, codeview or None); None when objdump failed."""
    dump = common.run_objdump(["-p"], path, tally)
    if dump is None:
        return None
    entries = []
    row = re.compile(r"^\s*(\d+)\s+.*?\s([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8})$")
    codeview = re.compile(r"^\(format (\w+) signature ([0-9a-f]+) age (\w+)(?: pdb (.*))?\)$")
    inside = False
    # The table under "Type Size Rva Offset", up to the next empty line.
    for line in dump.splitlines():
        if line.startswith("Type") and line.split() == ["Type", "Size", "Rva", "Offset"]:
            inside = True
            continue
        if not inside:
            continue
        if not line.strip():
            break
        match = row.match(line)
        if match:
            entries.append([int(match.group(1)), int(match.group(2), 16), int(match.group(3), 16),
                            int(match.group(4), 16), None])
            continue
        match = codeview.match(line)
        if match and entries:
            entries[-1][4] = match.groups()
    return entries


def check(path, document, tally):
    """Holds one image's report against pefile and objdump -p, into tally."""
    pe = pefile.PE(path, fast_load=True)
    tally.image()
    data = pe.__data__

    computed = pe.generate_checksum()
    tally.count("checksums")
    if document["checksum"]["computed"] != computed:
        tally.disagree("checksum", path, "%#x, pefile %#x" % (document["checksum"]["computed"], computed))
    if document["checksum"]["CheckSum"] != pe.OPTIONAL_HEADER.CheckSum:
        tally.disagree("CheckSum", path, "%#x" % pe.OPTIONAL_HEADER.CheckSum)

    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"]])
    theirs = getattr(pe, "DIRECTORY_ENTRY_DEBUG", [])
    ours = document["debug_directory"].get("entries", [])
    if len(ours) != len(theirs):
        tally.disagree("debug entry count", path, "%d, pefile %d" % (len(ours), len(theirs)))
    objdump = objdump_debug(path, tally)
    if objdump is not None and len(objdump) != len(ours):
        tally.disagree("objdump debug entry count", path, "%d, objdump %d" % (len(ours), len(objdump)))
    for index, (mine, their) in enumerate(zip(ours, theirs)):
        tally.count("debug entries")
        for field in DEBUG_FIELDS:
            if mine[field] != getattr(their.struct, field):
                tally.disagree("debug " + field, path, "entry %d" % index)
        cv = mine.get("codeview")
        if cv:
            tally.count("CodeView records")
            entry = their.entry
            path_their = entry.PdbFileName if entry else b""
            if path_their.endswith(b"\0"):
                path_their = path_their.rstrip(b"\0")
                tally.disagree("pefile path NUL", path, "entry %d" % index)
            if cv["CvSignature"] == "RSDS":
                if cv["Guid"] != guid_of(entry):
                    tally.disagree("GUID", path, "%s, pefile %s" % (cv["Guid"], guid_of(entry)))
            elif cv["Signature"] != entry.Signature:
                tally.disagree("NB10 signature", path, "entry %d" % index)
            if cv["Age"] != entry.Age:
                tally.disagree("age", path, "entry %d" % index)
            if cv["PdbFileName"] != path_their.decode("utf-8", "replace"):
                tally.disagree("PDB path", path, "%r, pefile %r" % (cv["PdbFileName"], path_their))
        if objdump and index < len(objdump):
            kind, size, rva, offset, record = objdump[index]
            tally.count("debug entries against objdump")
            if (kind, size, rva, offset) != (mine["Type"], mine["SizeOfData"], mine["AddressOfRawData"],
                                             mine["PointerToRawData"]):
                tally.disagree("objdump debug entry", path, "entry %d" % index)
            if cv and record:
                tally.count("CodeView records against objdump")
                guid = cv.get("Guid", "").replace("-", "").lower() if cv["CvSignature"] == "RSDS" else \
                    struct.pack("<I", cv["Signature"]).hex()
                if (record[0], record[1], int(record[2], 16), record[3] or "") != \
                        (cv["CvSignature"], guid, cv["Age"], cv["PdbFileName"]):
                    tally.disagree("objdump CodeView", path, "%r against %r" % (record, cv))

    rich = document["rich_header"]
    their_rich = pe.parse_rich_header()
    if rich["present"] != bool(their_rich):
        tally.disagree("Rich header found", path, "ours %s, pefile %s" % (rich["present"], bool(their_rich)))
    elif rich["present"]:
        tally.count("Rich headers")
        values = their_rich["values"]
        pairs = [((values[i] >> 16, values[i] & 0xFFFF, values[i + 1])) for i in range(0, len(values), 2)]
        mine = [(e["ProductId"], e["BuildNumber"], e["Count"]) for e in rich["entries"]]
        tally.count("Rich entries", len(mine))
        if mine != pairs:
            tally.disagree("Rich entries", path, "%d, pefile %d" % (len(mine), len(pairs)))
        if rich["key"] != struct.unpack("<I", their_rich["key"])[0]:
            tally.disagree("Rich key", path, "%#x" % rich["key"])
        if rich["checksum_computed"] != rich_checksum(data, rich["offset"], rich["entries"]):
            tally.disagree("Rich checksum", path, "%#x" % rich["checksum_computed"])
        if rich["checksum_computed"] == rich["key"]:
            tally.count("Rich checksums equal to the key")


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip())
        return 2
    tabrix = sys.argv[1]
    files = common.chosen_images(sys.argv[2:])
    # Copies of one launcher in several Python versions are checked once.
    unique = common.unique_contents(files)
    tally = common.Tally(COMPARED, EXPLAINED)
    common.check_in_pool(tally, tabrix, unique, ["--layout", "auto", "-s", "debug,rich,checksum"], check,
                         peer_errors=(pefile.PEFormatError,), workers=4, batch=BATCH)
    print("%d images (%d files)" % (len(unique), len(files)))
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
