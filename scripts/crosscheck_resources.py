#!/usr/bin/env python3
"""Cross-checks the resources, version and manifest parts against pefile and objdump -p.

    /usr/bin/python3 scripts/crosscheck_resources.py TABRIX [IMAGE...]

Without images it checks every Wine image (i386 in the default reading,
x86_64 with --layout auto) and the MinGW DLLs (with --layout auto). For each
image it compares:
  - every leaf of the resource tree (its path of IDs and names, OffsetToData,
    Size, CodePage) with pefile's DIRECTORY_ENTRY_RESOURCE;
  - every VS_FIXEDFILEINFO field, every StringFileInfo string and the
    VarFileInfo translation with pefile's VS_FIXEDFILEINFO and FileInfo;
  - the counts of directories, entries and leaves with objdump -p;
  - each manifest's size with its leaf.
Each disagreement is printed with its known cause; one of no known kind fails
the check. Needs the system python, which has pefile.
"""
import collections
import re
import sys

import pefile

import crosscheck_common as common

BATCH = 64
# Each is compared at least once, or the run fails.
COMPARED = ["images with resources", "leaves", "entries", "version blocks", "images with version information",
            "manifests"]

# Kinds of disagreement whose cause is known, with that cause.
EXPLAINED = {
    "pefile reads the first version name only": "pefile decodes the RT_VERSION leaves below the first "
    "name entry only; the version part decodes every RT_VERSION leaf",
}


def images():
    """(path, layout): Wine's i386 images in the PE32 layout, the x86_64 ones and MinGW's in their own."""
    return [(p, "pe32") for p in common.files_in(common.WINE32)] + \
        [(p, "auto") for p in common.files_in(common.WINE64) + common.mingw_dlls()]


# --- tabrix ----------------------------------------------------------------

def our_tree(document):
    """Leaves as (path, OffsetToData, Size, CodePage), and the counts."""
    leaves, counts = [], collections.Counter()
    resources = document.get("resources", {})
    if "entries" not in resources:
        return leaves, counts
    counts["directories"] += 1

    def walk(directory, path):
        for entry in directory.get("entries", []):
            counts["entries"] += 1
            key = ("id", entry["Id"]) if "Id" in entry else ("name", entry["Name"])
            if "directory" in entry:
                counts["directories"] += 1
                walk(entry["directory"], path + (key,))
            elif "data" in entry:
                counts["leaves"] += 1
                data = entry["data"]
                leaves.append((path + (key,), data["OffsetToData"], data["Size"], data["CodePage"]))
    walk(resources, ())
    return leaves, counts


# --- pefile and objdump ------------------------------------------------------

def text(value):
    return value.decode("utf-8", "replace") if isinstance(value, bytes) else value


def pefile_facts(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    leaves = []

    def walk(directory, path_so_far):
        for entry in directory.entries:
            key = ("id", entry.id) if entry.name is None else ("name", text(entry.name.string))
            if hasattr(entry, "directory"):
                walk(entry.directory, path_so_far + (key,))
            elif hasattr(entry, "data"):
                s = entry.data.struct
                leaves.append((path_so_far + (key,), s.OffsetToData, s.Size, s.CodePage))
    if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        walk(pe.DIRECTORY_ENTRY_RESOURCE, ())
    versions = []
    for index, fixed in enumerate(getattr(pe, "VS_FIXEDFILEINFO", [])):
        fields = {k: v for k, v in fixed.dump_dict().items() if k != "Structure"}
        fields = {k: v["Value"] for k, v in fields.items()}
        tables, translation = [], None
        infos = pe.FileInfo[index] if index < len(getattr(pe, "FileInfo", [])) else []
        for info in infos:
            for table in getattr(info, "StringTable", []):
                tables.append((text(table.LangID), {text(k): text(v) for k, v in table.entries.items()}))
            for var in getattr(info, "Var", [])[:1]:
                if hasattr(var, "entry"):
                    words = list(var.entry.values())[0].split()
                    translation = [int(words[0], 16), int(words[1], 16)]
        versions.append((fields, tables, translation))
    return leaves, versions


def objdump_counts(path, tally):
    """objdump -p's counts of resource directories, entries and leaves; None when it failed."""
    dump = common.run_objdump(["-p"], path, tally)
    if dump is None:
        return None
    counts = collections.Counter()
    inside = False
    for line in dump.split("\n"):
        if "Resource Directory section:" in line:
            inside = True
            continue
        if not inside:
            continue
        if re.match(r"^[0-9a-f]+\s+(Type|Name|Language) Table:", line):
            counts["directories"] += 1
        elif re.match(r"^[0-9a-f]+\s+Entry: ", line):
            counts["entries"] += 1
        elif re.match(r"^[0-9a-f]+\s+Leaf: ", line):
            counts["leaves"] += 1
        elif line and not line[0].isspace() and not re.match(r"^[0-9a-f]+\s", line):
            inside = False
    return counts


# --- comparison ------------------------------------------------------------

def compare(path, document, tally):
    """Holds one image's three parts against pefile and objdump -p, into tally."""
    tally.image()
    ours, our_counts = our_tree(document)
    theirs, versions = pefile_facts(path)
    tally.count("leaves", len(theirs))
    if ours != theirs:
        first = next((i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b), min(len(ours), len(theirs)))
        tally.disagree("leaf", path, "leaf %d: ours %s, pefile %s" % (
            first, ours[first] if first < len(ours) else None, theirs[first] if first < len(theirs) else None))
    dumped = objdump_counts(path, tally)
    if dumped is not None:
        tally.count("entries", dumped["entries"])
        tally.count("images with resources", bool(dumped["directories"]))
        if our_counts != dumped:
            tally.disagree("counts", path, "ours %s, objdump %s" % (dict(our_counts), dict(dumped)))

    our_versions = document.get("version_info", {}).get("entries", [])
    version_leaves = [leaf for leaf in ours if leaf[0][0] == ("id", 16)]
    first_name = version_leaves[0][0][1] if version_leaves else None
    pefile_leaves = [leaf for leaf in version_leaves if leaf[0][1] == first_name]
    if len(our_versions) != len(versions):
        if len(versions) == len(pefile_leaves) < len(our_versions):
            tally.disagree("pefile reads the first version name only", path, "%d leaves, pefile %d" % (
                len(our_versions), len(versions)))
        else:
            tally.disagree("version count", path, "ours %d, pefile %d" % (len(our_versions), len(versions)))
    tally.count("version blocks", min(len(versions), len(our_versions)))
    tally.count("images with version information", bool(versions))
    for index, (fields, tables, translation) in enumerate(versions[:len(our_versions)]):
        mine = our_versions[index]
        fixed = mine.get("VS_FIXEDFILEINFO", {})
        for key, value in fields.items():
            if fixed.get(key) != value:
                tally.disagree("VS_FIXEDFILEINFO", path, "block %d %s: ours %s, pefile %s" % (
                    index, key, fixed.get(key), value))
        # Ours is the list in file order; pefile keeps a map, the last of a
        # repeated key winning.
        my_tables = [(t["LangID"], {e["key"]: e["value"] for e in t["strings"]})
                     for t in mine.get("StringFileInfo", [])]
        if my_tables != tables:
            tally.disagree("strings", path, "block %d: ours %s, pefile %s" % (index, my_tables, tables))
        my_translations = mine.get("VarFileInfo", {}).get("Translation", [])
        # pefile keeps the last pair of the first Var.
        if (my_translations[-1] if my_translations else None) != translation:
            tally.disagree("translation", path, "block %d: ours %s, pefile %s" % (index, my_translations, translation))
    manifests = document.get("manifests", {}).get("entries", [])
    manifest_leaves = [leaf for leaf in theirs if leaf[0][0] == ("id", 24)]
    tally.count("manifests", len(manifest_leaves))
    if [(m["OffsetToData"], m["Size"]) for m in manifests] != [(l[1], l[2]) for l in manifest_leaves]:
        tally.disagree("manifests", path, "ours %s" % manifests)
    for m in manifests:
        if len(m["text"].encode("utf-8")) != min(m["Size"], 65536) and "text_hex" not in m:
            tally.disagree("manifest text", path, "%d bytes of %d" % (len(m["text"].encode("utf-8")), m["Size"]))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    tabrix = sys.argv[1]
    chosen = [(p, "auto") for p in common.expand(sys.argv[2:])] if sys.argv[2:] else images()
    tally = common.Tally(COMPARED, EXPLAINED)
    for layout in ("pe32", "auto"):
        common.check_in_pool(tally, tabrix, [p for p, l in chosen if l == layout],
                             ["--layout", layout, "-s", "resources,version,manifest"], compare,
                             peer_errors=(pefile.PEFormatError,), whole_only=True, batch=BATCH)
    sys.exit(tally.finish())


if __name__ == "__main__":
    main()
