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
import collections
import concurrent.futures
import glob
import hashlib
import json
import os
import re
import struct
import subprocess
import sys

import pefile

DEFAULT_SOURCES = [
    "/usr/lib/i386-linux-gnu/wine/i386-windows",
    "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
]
BATCH = 64
DEBUG_FIELDS = ["Characteristics", "TimeDateStamp", "MajorVersion", "MinorVersion", "Type", "SizeOfData",
                "AddressOfRawData", "PointerToRawData"]

# Kinds of difference whose cause is known, with that cause. They are
# counted and shown, and do not fail the check.
EXPLAINED = {
    "pefile path NUL": "pefile keeps the PDB path's trailing NUL; the report ends the path at it",
    "objdump cannot read": "objdump -p does not know the image's machine (ARM64), so it lists nothing",
}


def found_images():
    files = []
    for source in DEFAULT_SOURCES:
        files += sorted(os.path.join(source, name) for name in os.listdir(source)) if os.path.isdir(source) else []
    found = subprocess.run("find /usr -name '*.dll' -path '*mingw*'; find / -name '*.exe' \\( -path '*distlib*' "
                           "-o -path '*setuptools*' \\) -not -path '/proc/*' -not -path '/work/*' 2>/dev/null",
                           shell=True, capture_output=True, text=True).stdout.split("\n")
    return files + sorted(path for path in found if path)


def expand(sources):
    files = []
    for source in sources:
        if os.path.isdir(source):
            files += sorted(os.path.join(source, name) for name in os.listdir(source))
        else:
            files += sorted(glob.glob(source)) or [source]
    return [path for path in files if os.path.isfile(path)]


def reports(tabrix, files):
    """The JSON documents of files, by path: one tabrix run per batch."""
    documents = {}
    for start in range(0, len(files), BATCH):
        batch = files[start:start + BATCH]
        run = subprocess.run([tabrix, "--format", "json", "--layout", "auto", "-s", "debug,rich,checksum", "-o",
                              "-"] + batch, capture_output=True, text=True, errors="replace")
        for line in run.stdout.splitlines():
            document = json.loads(line)
            documents[document["file"]] = document
    return documents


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


def objdump_debug(path):
    """objdump -p's debug entries: (type, size, rva, offset, codeview or None); None if it cannot read."""
    run = subprocess.run(["objdump", "-p", path], capture_output=True, text=True, errors="replace")
    if run.returncode != 0:
        return None
    entries = []
    row = re.compile(r"^\s*(\d+)\s+.*?\s([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8})$")
    codeview = re.compile(r"^\(format (\w+) signature ([0-9a-f]+) age (\w+)(?: pdb (.*))?\)$")
    inside = False
    # The table under "Type Size Rva Offset", up to the next empty line.
    for line in run.stdout.splitlines():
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


def check(path, document):
    """A list of (kind, detail) differences and a Counter of what was compared."""
    differences, compared = [], collections.Counter()
    if "error" in document:
        return [("not loaded", document["error"].get("message", ""))], compared
    pe = pefile.PE(path, fast_load=True)
    data = pe.__data__

    computed = pe.generate_checksum()
    compared["checksums"] += 1
    if document["checksum"]["computed"] != computed:
        differences.append(("checksum", "%#x, pefile %#x" % (document["checksum"]["computed"], computed)))
    if document["checksum"]["CheckSum"] != pe.OPTIONAL_HEADER.CheckSum:
        differences.append(("CheckSum", "%#x" % pe.OPTIONAL_HEADER.CheckSum))

    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"]])
    theirs = getattr(pe, "DIRECTORY_ENTRY_DEBUG", [])
    ours = document["debug_directory"]
    if len(ours) != len(theirs):
        differences.append(("debug entry count", "%d, pefile %d" % (len(ours), len(theirs))))
    objdump = objdump_debug(path) if ours else []
    if objdump is None:
        differences.append(("objdump cannot read", ""))
    elif len(objdump) != len(ours):
        differences.append(("objdump debug entry count", "%d, objdump %d" % (len(ours), len(objdump))))
    for index, (mine, their) in enumerate(zip(ours, theirs)):
        compared["debug entries"] += 1
        for field in DEBUG_FIELDS:
            if mine[field] != getattr(their.struct, field):
                differences.append(("debug " + field, "entry %d" % index))
        cv = mine.get("codeview")
        if cv:
            compared["CodeView records"] += 1
            entry = their.entry
            path_their = entry.PdbFileName if entry else b""
            if path_their.endswith(b"\0"):
                path_their = path_their.rstrip(b"\0")
                differences.append(("pefile path NUL", "entry %d" % index))
            if cv["CvSignature"] == "RSDS":
                if cv["Guid"] != guid_of(entry):
                    differences.append(("GUID", "%s, pefile %s" % (cv["Guid"], guid_of(entry))))
            elif cv["Signature"] != entry.Signature:
                differences.append(("NB10 signature", "entry %d" % index))
            if cv["Age"] != entry.Age:
                differences.append(("age", "entry %d" % index))
            if cv["PdbFileName"] != path_their.decode("utf-8", "replace"):
                differences.append(("PDB path", "%r, pefile %r" % (cv["PdbFileName"], path_their)))
        if objdump and index < len(objdump):
            kind, size, rva, offset, record = objdump[index]
            if (kind, size, rva, offset) != (mine["Type"], mine["SizeOfData"], mine["AddressOfRawData"],
                                             mine["PointerToRawData"]):
                differences.append(("objdump debug entry", "entry %d" % index))
            if cv and record:
                compared["CodeView records against objdump"] += 1
                guid = cv.get("Guid", "").replace("-", "").lower() if cv["CvSignature"] == "RSDS" else \
                    struct.pack("<I", cv["Signature"]).hex()
                if (record[0], record[1], int(record[2], 16), record[3] or "") != \
                        (cv["CvSignature"], guid, cv["Age"], cv["PdbFileName"]):
                    differences.append(("objdump CodeView", "%r against %r" % (record, cv)))

    rich = document["rich_header"]
    their_rich = pe.parse_rich_header()
    if bool(rich) != bool(their_rich):
        differences.append(("Rich header found", "ours %s, pefile %s" % (bool(rich), bool(their_rich))))
    elif rich:
        compared["Rich headers"] += 1
        values = their_rich["values"]
        pairs = [((values[i] >> 16, values[i] & 0xFFFF, values[i + 1])) for i in range(0, len(values), 2)]
        mine = [(e["ProductId"], e["BuildNumber"], e["Count"]) for e in rich["entries"]]
        compared["Rich entries"] += len(mine)
        if mine != pairs:
            differences.append(("Rich entries", "%d, pefile %d" % (len(mine), len(pairs))))
        if rich["key"] != struct.unpack("<I", their_rich["key"])[0]:
            differences.append(("Rich key", "%#x" % rich["key"]))
        if rich["checksum_computed"] != rich_checksum(data, rich["offset"], rich["entries"]):
            differences.append(("Rich checksum", "%#x" % rich["checksum_computed"]))
        if rich["checksum_computed"] == rich["key"]:
            compared["Rich checksums equal to the key"] += 1
    return differences, compared


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip())
        return 2
    tabrix = sys.argv[1]
    files = expand(sys.argv[2:]) if len(sys.argv) > 2 else found_images()
    # Copies of one launcher in several Python versions are checked once.
    unique, seen = [], set()
    for path in files:
        with open(path, "rb") as image:
            digest = hashlib.sha1(image.read()).hexdigest()
        if digest not in seen:
            seen.add(digest)
            unique.append(path)
    documents = reports(tabrix, unique)

    kinds, compared, examples = collections.Counter(), collections.Counter(), collections.defaultdict(list)
    with concurrent.futures.ProcessPoolExecutor(max_workers=2) as pool:
        futures = {pool.submit(check, path, documents.get(path, {"error": {"message": "no report"}})): path
                   for path in unique}
        for future in concurrent.futures.as_completed(futures):
            differences, counts = future.result()
            compared.update(counts)
            for kind, detail in differences:
                kinds[kind] += 1
                examples[kind].append("%s: %s" % (futures[future], detail))

    print("%d images (%d files)" % (len(unique), len(files)))
    for what, count in sorted(compared.items()):
        print("  compared: %d %s" % (count, what))
    unexplained = 0
    for kind, count in sorted(kinds.items()):
        cause = EXPLAINED.get(kind)
        print("%s %s: %d%s" % ("explained" if cause else "UNEXPLAINED", kind, count, " (%s)" % cause if cause else ""))
        for example in sorted(examples[kind])[:3 if cause else 20]:
            print("    " + example)
        if not cause:
            unexplained += count
    print("unexplained differences: %d" % unexplained)
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
