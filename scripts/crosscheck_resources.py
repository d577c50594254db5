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
import concurrent.futures
import glob
import json
import os
import re
import subprocess
import sys

import pefile

WINE32 = "/usr/lib/i386-linux-gnu/wine/i386-windows"
WINE64 = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
BATCH = 64

# Kinds of disagreement whose cause is known, with that cause.
EXPLAINED = {
    "pefile reads the first version name only": "pefile decodes the RT_VERSION leaves below the first "
    "name entry only; the version part decodes every RT_VERSION leaf",
}
EXAMPLES_PER_KNOWN_KIND = 3


def images():
    mingw = subprocess.run(["find", "/usr", "-name", "*.dll", "-path", "*mingw*"],
                           capture_output=True, text=True).stdout.split()
    listing = lambda folder: sorted(os.path.join(folder, n) for n in os.listdir(folder)
                                    if os.path.isfile(os.path.join(folder, n)))
    return [(p, "pe32") for p in listing(WINE32)] + [(p, "auto") for p in listing(WINE64)] + \
           [(p, "auto") for p in sorted(set(mingw))]


# --- tabrix ----------------------------------------------------------------

def run_tabrix(tabrix, layout, paths):
    run = subprocess.run([tabrix, "--format", "json", "--layout", layout, "-s", "resources,version,manifest",
                          "-o", "-", *paths], capture_output=True)
    lines = run.stdout.decode("utf-8").split("\n")[:-1]
    if len(lines) != len(paths):
        sys.exit("tabrix gave %d lines for %d images" % (len(lines), len(paths)))
    return [json.loads(line) for line in lines]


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


def objdump_counts(path):
    dump = subprocess.run(["objdump", "-p", path], capture_output=True, text=True, errors="replace").stdout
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

def compare(path, document):
    """Disagreements as (kind, detail)."""
    found = []
    ours, our_counts = our_tree(document)
    theirs, versions = pefile_facts(path)
    if ours != theirs:
        first = next((i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b), min(len(ours), len(theirs)))
        found.append(("leaf", "leaf %d: ours %s, pefile %s" % (
            first, ours[first] if first < len(ours) else None, theirs[first] if first < len(theirs) else None)))
    dumped = objdump_counts(path)
    if our_counts != dumped:
        found.append(("counts", "ours %s, objdump %s" % (dict(our_counts), dict(dumped))))

    our_versions = document.get("version_info", [])
    version_leaves = [leaf for leaf in ours if leaf[0][0] == ("id", 16)]
    first_name = version_leaves[0][0][1] if version_leaves else None
    pefile_leaves = [leaf for leaf in version_leaves if leaf[0][1] == first_name]
    if len(our_versions) != len(versions):
        if len(versions) == len(pefile_leaves) < len(our_versions):
            found.append(("pefile reads the first version name only", "%d leaves, pefile %d" % (
                len(our_versions), len(versions))))
        else:
            found.append(("version count", "ours %d, pefile %d" % (len(our_versions), len(versions))))
    for index, (fields, tables, translation) in enumerate(versions[:len(our_versions)]):
        mine = our_versions[index]
        fixed = mine.get("VS_FIXEDFILEINFO", {})
        for key, value in fields.items():
            if fixed.get(key) != value:
                found.append(("VS_FIXEDFILEINFO", "block %d %s: ours %s, pefile %s" % (index, key, fixed.get(key), value)))
        my_tables = [(t["LangID"], t["strings"]) for t in mine.get("StringFileInfo", [])]
        if my_tables != tables:
            found.append(("strings", "block %d: ours %s, pefile %s" % (index, my_tables, tables)))
        my_translations = mine.get("VarFileInfo", {}).get("Translation", [])
        # pefile keeps the last pair of the first Var.
        if (my_translations[-1] if my_translations else None) != translation:
            found.append(("translation", "block %d: ours %s, pefile %s" % (index, my_translations, translation)))
    manifests = document.get("manifests", [])
    manifest_leaves = [leaf for leaf in ours if leaf[0][0] == ("id", 24)]
    if [(m["OffsetToData"], m["Size"]) for m in manifests] != [(l[1], l[2]) for l in manifest_leaves]:
        found.append(("manifests", "ours %s" % manifests))
    for m in manifests:
        if len(m["text"].encode("utf-8")) != min(m["Size"], 65536) and "text_hex" not in m:
            found.append(("manifest text", "%d bytes of %d" % (len(m["text"].encode("utf-8")), m["Size"])))
    return found, our_counts, len(our_versions), len(manifests)


def check_batch(tabrix, layout, paths):
    results = []
    for path, document in zip(paths, run_tabrix(tabrix, layout, paths)):
        if "error" in document:
            results.append((path, None, [("load", document["error"]["message"])]))
            continue
        if document.get("truncated"):
            results.append((path, None, [("cut", "the document reached its ceiling")]))
            continue
        found, counts, versions, manifests = compare(path, document)
        results.append((path, (counts, versions, manifests), found))
    return results


def main():
    tabrix = sys.argv[1]
    chosen = [(p, "auto") for p in sys.argv[2:]] or images()
    batches = []
    for layout in ("pe32", "auto"):
        paths = [p for p, l in chosen if l == layout]
        batches += [(layout, paths[i:i + BATCH]) for i in range(0, len(paths), BATCH)]
    totals = collections.Counter()
    kinds = collections.Counter()
    unexplained = 0
    with concurrent.futures.ProcessPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        futures = [pool.submit(check_batch, tabrix, layout, paths) for layout, paths in batches]
        for future in futures:
            for path, facts, found in future.result():
                totals["images"] += 1
                if facts:
                    counts, versions, manifests = facts
                    totals["with resources"] += bool(counts["directories"])
                    totals["leaves"] += counts["leaves"]
                    totals["entries"] += counts["entries"]
                    totals["version blocks"] += versions
                    totals["with version information"] += bool(versions)
                    totals["manifests"] += manifests
                for kind, detail in found:
                    kinds[kind] += 1
                    if kind in EXPLAINED:
                        if kinds[kind] <= EXAMPLES_PER_KNOWN_KIND:
                            print("explained (%s): %s: %s" % (kind, path, detail))
                    else:
                        unexplained += 1
                        print("UNEXPLAINED (%s): %s: %s" % (kind, path, detail[:600]))
    print("checked: " + ", ".join("%s %d" % item for item in totals.items()))
    for kind, count in sorted(kinds.items()):
        print("%s: %d (%s)" % (kind, count, EXPLAINED.get(kind, "unexplained")))
    print("%d unexplained disagreements" % unexplained)
    sys.exit(1 if unexplained else 0)


if __name__ == "__main__":
    main()
