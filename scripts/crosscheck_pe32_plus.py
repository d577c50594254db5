#!/usr/bin/env python3
"""Cross-checks `tabrix --layout auto` against `objdump -p` on real PE32+ images.

    scripts/crosscheck_pe32_plus.py TABRIX [IMAGE_OR_FOLDER...]

Without images it checks every file of Wine's x86_64 folder and the x86_64
MinGW runtime DLLs. For each image it compares ImageBase, the entry point,
the stack and heap sizes, the section names, the exported names and the
imported module and function names. It prints each disagreement with the
reason it is known to have, counts them by kind, and fails on any report
that is cut at its ceiling or not written, and on any disagreement of a
kind it cannot explain.
"""
import re
import sys

import crosscheck_common as common

DEFAULT_SOURCES = [
    common.WINE64,
    "/usr/x86_64-w64-mingw32/lib/*.dll",
    "/usr/lib/gcc/x86_64-w64-mingw32/*/*.dll",
]
# Each is compared at least once, or the run fails.
COMPARED = ["PE32+ images", "header values", "section names", "exported names", "imported modules",
            "imported functions"]
TITLE_INDENT = " " * 56
HEX = re.compile(r"0X[0-9a-f]+$")

# Kinds of disagreement whose cause is known, with that cause.
EXPLAINED = {
    "long section name": "the section table holds '/N', an offset into the COFF string table, which "
    "objdump resolves and the report prints as stored",
    "exports past NumberOfFunctions": "the report lists NumberOfFunctions rows; NumberOfNames is larger, "
    "so objdump lists names the report has no row for",
    "no import directory": "the import directory's RVA is 0; the report reads descriptors from the start "
    "of the file, as the report format defines, where objdump lists none",
    "no export directory": "the export directory's RVA is 0; the report reads the directory from the start "
    "of the file, as the report format defines, where objdump lists none",
}


# --- the report ---------------------------------------------------------

def report_sections(text):
    """The report's lines, grouped under their banner titles."""
    lines = text.split("\r\n")
    sections = {}
    current = None
    for i, line in enumerate(lines):
        if line.startswith(TITLE_INDENT) and i > 0 and set(lines[i - 1].strip()) == {"="}:
            current = line.strip()
            sections[current] = []
        elif current:
            sections[current].append(line)
    return sections


def field_value(lines, label):
    for line in lines:
        if line[:41].rstrip() == label:
            return int(line[41:75].strip(), 16)
    return None


def parse_report(text):
    sections = report_sections(text)
    optional = sections.get("OPTIONAL HEADER", [])
    fields = {name: field_value(optional, "  " + name) for name in (
        "Image Base", "Address Of Entry Point", "SizeOfStackReserve", "SizeOfStackCommit",
        "SizeOfHeapReserve", "SizeOfHeapCommit")}
    # The data-directory rows share the field rows' columns.
    directories = {name: field_value(optional, "  " + name) for name in ("Export Table", "Import Table")}
    section_names = [line[line.index('"') + 1:line.rindex('"')]
                     for line in sections.get("SECTION HEADER", []) if line.startswith("  Section Name:  ")]

    exports = sections.get("EXPORT TABLE", [])
    number_of_names = 0
    export_names = []
    for line in exports:
        if line.startswith("  Number Of Names "):
            number_of_names = int(line.split(":")[1], 16)
        elif line.startswith("0X"):
            rest = line[41:]
            ordinal = HEX.search(rest)
            export_names.append(rest[:ordinal.start()].rstrip(" ") if ordinal else rest.rstrip(" "))
    export_names = export_names[:number_of_names]

    imports = []
    for line in sections.get("IMPORT TABLE", []):
        if line.startswith("  Name of importing Module = "):
            imports.append((line[len("  Name of importing Module = "):], []))
        elif line.startswith("  0X") and imports:
            rest = line[41:]
            if rest.endswith(" "):
                imports[-1][1].append(rest[:-1].rstrip(" "))
            else:
                imports[-1][1].append("#%x" % int(rest.strip()[2:], 16))
    return fields, section_names, export_names, imports, directories


# --- objdump -------------------------------------------------------------

def parse_objdump(text):
    def hex_field(name):
        match = re.search(r"^%s\s+([0-9a-fA-F]+)" % name, text, re.M)
        return int(match.group(1), 16) if match else None

    fields = {
        "Image Base": hex_field("ImageBase"),
        "Address Of Entry Point": None,
        "SizeOfStackReserve": hex_field("SizeOfStackReserve"),
        "SizeOfStackCommit": hex_field("SizeOfStackCommit"),
        "SizeOfHeapReserve": hex_field("SizeOfHeapReserve"),
        "SizeOfHeapCommit": hex_field("SizeOfHeapCommit"),
    }
    entry = hex_field("AddressOfEntryPoint")
    if entry is not None and fields["Image Base"] is not None:
        # The report shows the entry point at the preferred base.
        fields["Address Of Entry Point"] = (entry + fields["Image Base"]) % (1 << 64)

    section_names = re.findall(r"^\s+\d+ (\S+)\s+[0-9a-f]{8}\s", text.split("Sections:", 1)[-1], re.M)

    export_names = []
    table = text.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) == 2:
        for line in table[1].splitlines()[1:]:
            match = re.match(r"\s+\[\s*\d+\](?: \+base\[\s*\d+\])? (.*)$", line)
            if not match:
                break
            export_names.append(match.group(1))

    imports = []
    for block in text.split("\tDLL Name: ")[1:]:
        lines = block.splitlines()
        functions = []
        for line in lines[2:]:
            parts = line.split()
            if len(parts) < 3 or not line.startswith("\t"):
                break
            if parts[2] == "<none>":
                functions.append("#%x" % (int(parts[0], 16) & 0xFFFF))
            else:
                functions.append(parts[2])
        imports.append((lines[0], functions))
    return fields, section_names, export_names, imports


# --- one image -----------------------------------------------------------

def check(tabrix, path):
    """A tally of one image's report held against objdump -p -h."""
    tally = common.Tally(COMPARED, EXPLAINED)
    try:
        run = common.run([tabrix, "--layout", "auto", "-o", "-", "--", path], text=False)
    except common.RunFailed as failure:
        tally.disagree("not reported in full", path, str(failure))
        return tally
    ours = parse_report(run.stdout.decode("latin-1"))
    dump = common.run_objdump(["-p", "-h"], path, tally)
    if dump is None:
        return tally
    theirs = parse_objdump(dump)
    tally.image()
    tally.count("PE32+ images", "(PE32+)" in dump)
    tally.count("header values", sum(value is not None for value in theirs[0].values()))
    tally.count("section names", len(theirs[1]))
    tally.count("exported names", len(theirs[2]))
    tally.count("imported modules", len(theirs[3]))
    tally.count("imported functions", sum(len(functions) for _, functions in theirs[3]))

    found = []
    for name, value in ours[0].items():
        if value != theirs[0][name]:
            found.append((name, "%s against %s" % (value, theirs[0][name])))
    for ours_name, their_name in zip(ours[1], theirs[1]):
        if ours_name != their_name:
            kind = "long section name" if re.fullmatch(r"/\d+", ours_name) else "section name"
            found.append((kind, "%r against %r" % (ours_name, their_name)))
    if len(ours[1]) != len(theirs[1]):
        found.append(("section count", "%d against %d" % (len(ours[1]), len(theirs[1]))))
    directories = ours[4]
    if ours[2] != theirs[2]:
        if directories["Export Table"] == 0 and not theirs[2]:
            found.append(("no export directory", "%d names listed" % len(ours[2])))
        elif theirs[2][:len(ours[2])] == ours[2]:
            found.append(("exports past NumberOfFunctions", "%d of %d names" % (len(ours[2]), len(theirs[2]))))
        else:
            found.append(("exported names", first_difference(ours[2], theirs[2])))
    if directories["Import Table"] == 0 and not theirs[3]:
        if ours[3]:
            found.append(("no import directory", "%d descriptors listed" % len(ours[3])))
    elif [m for m, _ in ours[3]] != [m for m, _ in theirs[3]]:
        found.append(("imported modules", first_difference([m for m, _ in ours[3]], [m for m, _ in theirs[3]])))
    else:
        for (module, ours_functions), (_, their_functions) in zip(ours[3], theirs[3]):
            if ours_functions != their_functions:
                found.append(("imported functions", module + ": " + first_difference(ours_functions, their_functions)))
    for kind, detail in found:
        tally.disagree(kind, path, detail)
    return tally


def first_difference(ours, theirs):
    for i, (a, b) in enumerate(zip(ours, theirs)):
        if a != b:
            return "entry %d: %r against %r" % (i, a, b)
    return "%d entries against %d" % (len(ours), len(theirs))


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    tabrix = sys.argv[1]
    files = common.chosen_images(sys.argv[2:], lambda: common.expand(DEFAULT_SOURCES))
    tally = common.Tally(COMPARED, EXPLAINED)
    common.pooled(tally, check, [tabrix] * len(files), files)
    print("%d images found" % len(files))
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
