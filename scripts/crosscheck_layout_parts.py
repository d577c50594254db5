#!/usr/bin/python3
"""Cross-checks the file-layout parts of `tabrix --layout auto` with pefile and objdump.

    scripts/crosscheck_layout_parts.py TABRIX [IMAGE_OR_FOLDER...]

Run with the system python (/usr/bin/python3), which has pefile. Without
images it checks Wine's i386 and x86_64 folders, the MinGW DLLs and the
launchers vendored by distlib and setuptools. Every image's JSON report
(-s relocations,exceptions,sectioninfo,overlay, many images per tabrix
process) is held against:
  - pefile's DIRECTORY_ENTRY_BASERELOC: each block's VirtualAddress,
    SizeOfBlock and entries (type, offset in page);
  - pefile's DIRECTORY_ENTRY_EXCEPTION: BeginAddress, EndAddress,
    UnwindInfoAddress (pefile's UnwindData) of each entry;
  - pefile's get_entropy() of each section, to 1e-4;
  - the section names `objdump -h` prints, "/N" names resolved;
  - the overlay, worked out here from pefile's fields by the report's
    definition (offset, size, entropy, first bytes).
Each disagreement is put down to its known cause and counted; one without
a known cause, a report that was cut, or an image missing fails the run.
"""
import collections
import concurrent.futures
import glob
import json
import math
import os
import struct
import subprocess
import sys

import pefile

DEFAULT_SOURCES = [
    "/usr/lib/i386-linux-gnu/wine/i386-windows",
    "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
]
BATCH = 100
PARTS = "relocations,exceptions,sectioninfo,overlay"
ENTROPY_TOLERANCE = 1e-4
FILE_ALIGNMENT_HARDCODED_VALUE = 0x200

# Kinds of disagreement whose cause is known, with that cause.
EXPLAINED = {
    "entropy: pefile rounds PointerToRawData down": "pefile reads a section's raw data from "
    "PointerToRawData rounded down to a multiple of 512; the report reads it where the header says",
    "relocations: pefile stops at a repeated entry": "pefile ends a block's entries at the first "
    "(offset, type) pair seen before in that block; the report lists every entry",
    "relocations: pefile stops at its size checks": "pefile ends the walk at a block whose "
    "VirtualAddress or SizeOfBlock exceeds SizeOfImage; the report walks on to the directory's end",
    "relocations: block below 8 bytes": "pefile reads on past a SizeOfBlock below 8; the report ends "
    "the walk there, marked",
    "names: objdump does not know the machine": "this objdump reads i386 and x86-64 images only "
    "(ARM64 launchers: 'file format not recognized'), so there are no names to compare",
    "exceptions: pefile stops at unreadable unwind info": "pefile ends the table at an entry whose "
    "UNWIND_INFO it cannot read; the report lists every entry and does not read unwind info",
}


def find_files(pattern_root, *path_words):
    found = []
    for root, _dirs, files in os.walk(pattern_root):
        for name in files:
            path = os.path.join(root, name)
            if all(word(path) for word in path_words):
                found.append(path)
    return sorted(found)


def default_images():
    images = []
    for folder in DEFAULT_SOURCES:
        if os.path.isdir(folder):
            images += sorted(os.path.join(folder, name) for name in os.listdir(folder))
    images += find_files("/usr", lambda p: p.endswith(".dll"), lambda p: "mingw" in p)
    launchers = []
    for root in ("/usr", "/opt", "/root", "/home"):
        launchers += find_files(root, lambda p: p.endswith(".exe"),
                                lambda p: "distlib" in p or "setuptools" in p)
    return images + launchers


def expand(sources):
    files = []
    for source in sources:
        for path in sorted(glob.glob(source)) or [source]:
            if os.path.isdir(path):
                files += sorted(os.path.join(path, name) for name in os.listdir(path))
            else:
                files.append(path)
    return files


def is_pe(path):
    try:
        with open(path, "rb") as image:
            head = image.read(64)
            if len(head) < 64 or head[:2] != b"MZ":
                return False
            image.seek(struct.unpack_from("<I", head, 60)[0])
            return image.read(4) == b"PE\0\0"
    except OSError:
        return False


# --- the reports --------------------------------------------------------

def reports(tabrix, images):
    """Each image's JSON report, by path, many images per tabrix process."""
    documents = {}
    for start in range(0, len(images), BATCH):
        batch = images[start:start + BATCH]
        run = subprocess.run([tabrix, "--layout", "auto", "--format", "json", "-s", PARTS, "-o", "-", *batch],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
        for line in run.stdout.splitlines():
            document = json.loads(line)
            documents[document["file"]] = document
    return documents


# --- what the other tools say --------------------------------------------

def entropy(data):
    if not data:
        return 0.0
    counts = collections.Counter(data)
    return -sum(c / len(data) * math.log2(c / len(data)) for c in counts.values())


def objdump_names(path):
    """The section names objdump -h lists; None when it does not know the file's format."""
    run = subprocess.run(["objdump", "-h", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True, errors="replace", check=False)
    if "file format not recognized" in run.stderr:
        return None
    names = []
    for line in run.stdout.splitlines():
        words = line.split()
        # "  0 .text         0000c3a8  ..." lines; the flag lines below them do not start with a number
        if len(words) >= 7 and words[0].isdigit():
            names.append(words[1])
    return names


def overlay_of(pe, data):
    """The overlay by the report's definition, from pefile's fields."""
    ends = [pe.OPTIONAL_HEADER.SizeOfHeaders]
    ends += [s.PointerToRawData + s.SizeOfRawData for s in pe.sections[:96] if s.SizeOfRawData]
    pointer = pe.FILE_HEADER.PointerToSymbolTable
    if pointer:
        table = pointer + 18 * pe.FILE_HEADER.NumberOfSymbols
        size = struct.unpack_from("<I", data, table)[0] if table + 4 <= len(data) else 0
        ends.append(table + size if size >= 4 else table)
    security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    if security.Size:
        ends.append(security.VirtualAddress + security.Size)
    offset = min(max(ends), len(data))
    return offset, len(data) - offset


def check_image(path, document):
    """(kind, detail) for each disagreement, and counts of what agreed."""
    found = []
    agreed = collections.Counter()
    with open(path, "rb") as source:
        data = source.read()
    pe = pefile.PE(data=data, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"],
                                           pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXCEPTION"]])
    if document.get("truncated"):
        found.append(("report cut", path))

    # Relocations.
    ours = document["relocations"]
    theirs = getattr(pe, "DIRECTORY_ENTRY_BASERELOC", [])
    ours_blocks = [b for b in ours if "VirtualAddress" in b]
    for i, block in enumerate(theirs):
        if i >= len(ours_blocks):
            found.append(("relocations: block missing", "%s block %d" % (path, i)))
            break
        mine = ours_blocks[i]
        if (mine["VirtualAddress"], mine["SizeOfBlock"]) != (block.struct.VirtualAddress, block.struct.SizeOfBlock):
            found.append(("relocations: block header differs", "%s block %d" % (path, i)))
            break
        if mine["SizeOfBlock"] < 8:
            found.append(("relocations: block below 8 bytes", "%s block %d" % (path, i)))
            break
        pairs = [(e.type, e.rva - e.base_rva) for e in block.entries]
        mine_pairs = [(e["type"], e["offset"]) for e in mine["entries"]]
        if pairs != mine_pairs:
            repeated = len(pairs) < len(mine_pairs) and mine_pairs[:len(pairs)] == pairs \
                and mine_pairs[len(pairs)] in pairs
            found.append(("relocations: pefile stops at a repeated entry" if repeated
                          else "relocations: entries differ", "%s block %d" % (path, i)))
        else:
            agreed["relocation blocks"] += 1
            agreed["relocation entries"] += len(pairs)
    if len(ours_blocks) > len(theirs):
        size_of_image = pe.OPTIONAL_HEADER.SizeOfImage
        extra = ours_blocks[len(theirs)]
        kind = ("relocations: pefile stops at its size checks"
                if extra["VirtualAddress"] > size_of_image or extra["SizeOfBlock"] > size_of_image
                else "relocations: blocks pefile lacks")
        found.append((kind, "%s: %d blocks, pefile %d" % (path, len(ours_blocks), len(theirs))))
    if any(b.get("truncated") for b in ours) and not any(k.startswith("relocations") for k, _ in found):
        found.append(("relocations: walk marked cut", path))

    # Exceptions (x64 only; pefile reads IA64 too, which the report leaves).
    ours = [e for e in document["exceptions"] if "BeginAddress" in e]
    theirs = getattr(pe, "DIRECTORY_ENTRY_EXCEPTION", None) or []
    if pe.FILE_HEADER.Machine == 0x8664:
        triples = [(e.struct.BeginAddress, e.struct.EndAddress, e.struct.UnwindData) for e in theirs]
        mine = [(e["BeginAddress"], e["EndAddress"], e["UnwindInfoAddress"]) for e in ours]
        if triples == mine:
            agreed["exception entries"] += len(mine)
        elif len(triples) < len(mine) and mine[:len(triples)] == triples:
            found.append(("exceptions: pefile stops at unreadable unwind info",
                          "%s: %d entries, pefile %d" % (path, len(mine), len(triples))))
        else:
            found.append(("exceptions: entries differ", path))
    elif ours:
        found.append(("exceptions: read for a machine that is not x64", path))

    # Sections: entropy and names.
    info = document["section_info"]
    sections = pe.sections[:96]
    if len(info) != len(sections):
        found.append(("sections: count differs", "%s: %d, pefile %d" % (path, len(info), len(sections))))
    names = objdump_names(path)
    if names is None:
        found.append(("names: objdump does not know the machine", "%s: Machine 0x%x" % (path, pe.FILE_HEADER.Machine)))
        names = []
    for i, (mine, section) in enumerate(zip(info, sections)):
        theirs = section.get_entropy()
        if abs(mine["entropy"] - theirs) <= ENTROPY_TOLERANCE:
            agreed["section entropies"] += 1
        elif section.get_PointerToRawData_adj() != section.PointerToRawData:
            raw = data[section.PointerToRawData:section.PointerToRawData + section.SizeOfRawData]
            same = abs(entropy(raw) - mine["entropy"]) <= ENTROPY_TOLERANCE
            found.append(("entropy: pefile rounds PointerToRawData down" if same else "entropy differs",
                          "%s section %d" % (path, i)))
        else:
            found.append(("entropy differs", "%s section %d: %.6f, pefile %.6f" % (path, i, mine["entropy"], theirs)))
        if i < len(names):
            if names[i] == mine["name"]:
                agreed["section names"] += 1
                if mine["Name"] != mine["name"]:
                    agreed["long names resolved"] += 1
            else:
                found.append(("name differs", "%s section %d: %r, objdump %r" % (path, i, mine["name"], names[i])))
    if names and len(names) != len(info):
        found.append(("names: objdump lists another count", "%s: %d, objdump %d" % (path, len(info), len(names))))

    # Overlay.
    overlay = document["overlay"]
    offset, size = overlay_of(pe, data)
    tail = data[offset:]
    if (overlay["offset"], overlay["size"]) != (offset, size) or abs(overlay["entropy"] - entropy(tail)) > 1e-9 \
            or overlay["first_bytes"] != tail[:64].hex():
        found.append(("overlay differs", "%s: %d+%d, here %d+%d" % (path, overlay["offset"], overlay["size"],
                                                                  offset, size)))
    else:
        agreed["overlays"] += 1
        agreed["images with an overlay"] += size > 0
        pefile_start = pe.get_overlay_data_start_offset()
        agreed["overlays pefile places elsewhere"] += (pefile_start or len(data)) != offset
    return found, agreed


def check_batch(tabrix, images):
    documents = reports(tabrix, images)
    results = []
    for path in images:
        if path not in documents:
            results.append(([("no report", path)], collections.Counter()))
            continue
        try:
            results.append(check_image(path, documents[path]))
        except pefile.PEFormatError as error:
            results.append(([("pefile cannot read the image", "%s: %s" % (path, error))], collections.Counter()))
    return results


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    tabrix = sys.argv[1]
    images = [path for path in (expand(sys.argv[2:]) if sys.argv[2:] else default_images()) if is_pe(path)]
    counts = collections.Counter()
    agreed = collections.Counter()
    examples = collections.defaultdict(list)
    with concurrent.futures.ProcessPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        jobs = [pool.submit(check_batch, tabrix, images[i:i + BATCH]) for i in range(0, len(images), BATCH)]
        for job in jobs:
            for found, image_agreed in job.result():
                agreed += image_agreed
                for kind, detail in found:
                    counts[kind] += 1
                    examples[kind].append(detail)
    print("%d images checked" % len(images))
    for what, count in sorted(agreed.items()):
        print("  agreed: %d %s" % (count, what))
    unexplained = 0
    for kind, count in sorted(counts.items()):
        known = kind in EXPLAINED
        unexplained += 0 if known else count
        print("%s %s: %d" % ("known" if known else "UNEXPLAINED", kind, count))
        if known:
            print("    cause: " + EXPLAINED[kind])
        for detail in examples[kind][:3 if known else 20]:
            print("    " + detail)
    print("%d unexplained disagreements" % unexplained)
    sys.exit(1 if unexplained else 0)


if __name__ == "__main__":
    main()
