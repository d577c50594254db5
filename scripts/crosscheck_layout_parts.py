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
  - each section's chi-squared value, worked out here from the raw data
    at pefile's PointerToRawData and SizeOfRawData (pefile has none), to
    a relative 1e-9;
  - the section names `objdump -h` prints, "/N" names resolved;
  - the overlay, worked out here from pefile's fields by the report's
    definition (offset, size, entropy, first bytes).
Each disagreement is put down to its known cause and counted; one without
a known cause, a report that was cut, an image missing, a peer that failed
on an image it reads, or a kind of value never compared fails the run.
"""
import collections
import math
import struct
import sys

import pefile

import crosscheck_common as common

BATCH = 100
PARTS = "relocations,exceptions,sectioninfo,overlay"
ENTROPY_TOLERANCE = 1e-4
CHI_SQUARED_TOLERANCE = 1e-9  # relative: the sums run to millions
# Each is compared at least once, or the run fails. (No image here has an
# overlay: the overlays compared are empty ones.)
COMPARED = ["relocation blocks", "relocation entries", "exception entries", "section entropies",
            "section chi-squared values", "section names", "long names resolved", "overlays"]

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
    "exceptions: pefile stops at unreadable unwind info": "pefile ends the table at an entry whose "
    "UNWIND_INFO it cannot read; the report lists every entry and does not read unwind info",
}


# --- what the other tools say --------------------------------------------

def entropy(data):
    if not data:
        return 0.0
    counts = collections.Counter(data)
    return -sum(c / len(data) * math.log2(c / len(data)) for c in counts.values())


def chi_squared(data):
    """Pearson's chi-squared of data's byte values against an even spread; 0 for no bytes."""
    if not data:
        return 0.0
    expected = len(data) / 256
    counts = collections.Counter(data)
    return sum((counts.get(value, 0) - expected) ** 2 / expected for value in range(256))


def objdump_names(path, tally):
    """The section names `objdump -h` lists; None when objdump failed (the tally has why)."""
    dump = common.run_objdump(["-h"], path, tally)
    if dump is None:
        return None
    names = []
    for line in dump.splitlines():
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


def check_image(path, document, tally):
    """Holds one image's report against pefile and objdump, into tally."""
    with open(path, "rb") as source:
        data = source.read()
    pe = pefile.PE(data=data, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"],
                                           pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXCEPTION"]])
    tally.image()
    if document.get("truncated"):
        tally.disagree("report cut", path)

    # Relocations.
    ours = document["relocations"].get("blocks", [])
    theirs = getattr(pe, "DIRECTORY_ENTRY_BASERELOC", [])
    ours_blocks = [b for b in ours if "VirtualAddress" in b]
    relocations_differ = False
    for i, block in enumerate(theirs):
        relocations_differ = True
        if i >= len(ours_blocks):
            tally.disagree("relocations: block missing", path, "block %d" % i)
            break
        mine = ours_blocks[i]
        if (mine["VirtualAddress"], mine["SizeOfBlock"]) != (block.struct.VirtualAddress, block.struct.SizeOfBlock):
            tally.disagree("relocations: block header differs", path, "block %d" % i)
            break
        if mine["SizeOfBlock"] < 8:
            tally.disagree("relocations: block below 8 bytes", path, "block %d" % i)
            break
        pairs = [(e.type, e.rva - e.base_rva) for e in block.entries]
        mine_pairs = [(e["type"], e["offset"]) for e in mine["entries"]]
        if pairs != mine_pairs:
            repeated = len(pairs) < len(mine_pairs) and mine_pairs[:len(pairs)] == pairs \
                and mine_pairs[len(pairs)] in pairs
            tally.disagree("relocations: pefile stops at a repeated entry" if repeated
                           else "relocations: entries differ", path, "block %d" % i)
        else:
            relocations_differ = False
            tally.count("relocation blocks")
            tally.count("relocation entries", len(pairs))
    if len(ours_blocks) > len(theirs):
        relocations_differ = True
        size_of_image = pe.OPTIONAL_HEADER.SizeOfImage
        extra = ours_blocks[len(theirs)]
        kind = ("relocations: pefile stops at its size checks"
                if extra["VirtualAddress"] > size_of_image or extra["SizeOfBlock"] > size_of_image
                else "relocations: blocks pefile lacks")
        tally.disagree(kind, path, "%d blocks, pefile %d" % (len(ours_blocks), len(theirs)))
    if any(b.get("truncated") for b in ours) and not relocations_differ:
        tally.disagree("relocations: walk marked cut", path)

    # Exceptions (x64 only; pefile reads IA64 too, which the report leaves).
    ours = [e for e in document["exceptions"].get("functions", []) if "BeginAddress" in e]
    theirs = getattr(pe, "DIRECTORY_ENTRY_EXCEPTION", None) or []
    if pe.FILE_HEADER.Machine == 0x8664:
        triples = [(e.struct.BeginAddress, e.struct.EndAddress, e.struct.UnwindData) for e in theirs]
        mine = [(e["BeginAddress"], e["EndAddress"], e["UnwindInfoAddress"]) for e in ours]
        if triples == mine:
            tally.count("exception entries", len(mine))
        elif len(triples) < len(mine) and mine[:len(triples)] == triples:
            tally.disagree("exceptions: pefile stops at unreadable unwind info", path,
                           "%d entries, pefile %d" % (len(mine), len(triples)))
        else:
            tally.disagree("exceptions: entries differ", path)
    elif ours:
        tally.disagree("exceptions: read for a machine that is not x64", path)

    # Sections: entropy, chi-squared and names.
    info = document["section_info"]["sections"]
    sections = pe.sections[:96]
    if len(info) != len(sections):
        tally.disagree("sections: count differs", path, "%d, pefile %d" % (len(info), len(sections)))
    names = objdump_names(path, tally)
    for i, (mine, section) in enumerate(zip(info, sections)):
        raw = data[section.PointerToRawData:section.PointerToRawData + section.SizeOfRawData]
        theirs = section.get_entropy()
        if abs(mine["entropy"] - theirs) <= ENTROPY_TOLERANCE:
            tally.count("section entropies")
        elif section.get_PointerToRawData_adj() != section.PointerToRawData:
            same = abs(entropy(raw) - mine["entropy"]) <= ENTROPY_TOLERANCE
            tally.disagree("entropy: pefile rounds PointerToRawData down" if same else "entropy differs",
                           path, "section %d" % i)
        else:
            tally.disagree("entropy differs", path, "section %d: %.6f, pefile %.6f" % (i, mine["entropy"], theirs))
        theirs = chi_squared(raw)
        if abs(mine["chi_squared"] - theirs) <= CHI_SQUARED_TOLERANCE * max(1.0, theirs):
            tally.count("section chi-squared values")
        else:
            tally.disagree("chi-squared differs", path, "section %d: %.6f, here %.6f" % (i, mine["chi_squared"], theirs))
        if names is not None and i < len(names):
            if names[i] == mine["full_name"]:
                tally.count("section names")
                if mine["Name"] != mine["full_name"]:
                    tally.count("long names resolved")
            else:
                tally.disagree("name differs", path, "section %d: %r, objdump %r" % (i, mine["full_name"], names[i]))
    if names is not None and len(names) != len(info):
        tally.disagree("names: objdump lists another count", path, "%d, objdump %d" % (len(info), len(names)))

    # Overlay.
    overlay = document["overlay"]
    offset, size = overlay_of(pe, data)
    tail = data[offset:]
    if (overlay["offset"], overlay["size"]) != (offset, size) or abs(overlay["entropy"] - entropy(tail)) > 1e-9 \
            or overlay["first_bytes"] != tail[:64].hex():
        tally.disagree("overlay differs", path, "%d+%d, here %d+%d" % (overlay["offset"], overlay["size"],
                                                                      offset, size))
    else:
        tally.count("overlays")
        tally.count("images with an overlay", size > 0)
        pefile_start = pe.get_overlay_data_start_offset()
        tally.count("overlays pefile places elsewhere", (pefile_start or len(data)) != offset)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    tabrix = sys.argv[1]
    images = [path for path in common.chosen_images(sys.argv[2:]) if common.is_pe(path)]
    tally = common.Tally(COMPARED, EXPLAINED)
    common.check_in_pool(tally, tabrix, images, ["--layout", "auto", "-s", PARTS], check_image,
                         peer_errors=(pefile.PEFormatError,), batch=BATCH)
    print("%d images found" % len(images))
    sys.exit(tally.finish())


if __name__ == "__main__":
    main()
