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
import collections
import concurrent.futures
import glob
import os
import re
import subprocess
import sys

DEFAULT_SOURCES = [
    "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
    "/usr/x86_64-w64-mingw32/lib/*.dll",
    "/usr/lib/gcc/x86_64-w64-mingw32/*/*.dll",
]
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
EXAMPLES_PER_KNOWN_KIND = 3


def expand(sources):
    files = []
    for source in sources:
        for path in sorted(glob.glob(source)) or [source]:
            if os.path.isdir(path):
                files += sorted(os.path.join(path, name) for name in os.listdir(path))
            elif os.path.isfile(path):
                files.append(path)
    return files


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
    """(problem or None, [(kind, detail)], is a PE32+ image, Counter of what was compared)"""
    compared = collections.Counter()
    run = subprocess.run([tabrix, "--layout", "auto", "-o", "-", path], capture_output=True)
    if run.returncode != 0:
        return "exit %d: %s" % (run.returncode, run.stderr.decode(errors="replace").strip()), [], False, compared
    ours = parse_report(run.stdout.decode("latin-1"))
    dump = subprocess.run(["objdump", "-p", "-h", path], capture_output=True)
    if dump.returncode != 0:
        return None, [("objdump cannot read it", dump.stderr.decode(errors="replace").strip())], False, compared
    theirs = parse_objdump(dump.stdout.decode("latin-1"))
    is_pe32_plus = b"(PE32+)" in dump.stdout
    compared["header values"] += sum(value is not None for value in theirs[0].values())
    compared["section names"] += len(theirs[1])
    compared["exported names"] += len(theirs[2])
    compared["imported modules"] += len(theirs[3])
    compared["imported functions"] += sum(len(functions) for _, functions in theirs[3])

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
    return None, found, is_pe32_plus, compared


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
    files = expand(sys.argv[2:] or DEFAULT_SOURCES)
    if not files:
        print("crosscheck: no images found", file=sys.stderr)
        return 1

    problems = []
    kinds = collections.Counter()
    shown = collections.Counter()
    pe32_plus = 0
    compared = collections.Counter()
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for path, (problem, found, is_pe32_plus, counts) in zip(files, pool.map(lambda p: check(tabrix, p), files)):
            pe32_plus += is_pe32_plus
            compared += counts
            if problem:
                problems.append(path)
                print("FAILED %s: %s" % (path, problem))
            for kind, detail in found:
                kinds[kind] += 1
                # Every unexplained one, and a few examples of each known kind.
                if kind in EXPLAINED and shown[kind] >= EXAMPLES_PER_KNOWN_KIND:
                    continue
                shown[kind] += 1
                print("%s %s: %s: %s" % ("known" if kind in EXPLAINED else "UNEXPLAINED", path, kind, detail))

    print("\n%d images (%d PE32+), %d not reported in full" % (len(files), pe32_plus, len(problems)))
    print("compared: " + ", ".join("%d %s" % (count, what) for what, count in compared.items()))
    print("disagreements with objdump -p: %d (a few examples of each known kind above)" % sum(kinds.values()))
    for kind, count in sorted(kinds.items()):
        print("  %5d  %s%s" % (count, kind, ": " + EXPLAINED[kind] if kind in EXPLAINED else " (unexplained)"))
    unexplained = sum(count for kind, count in kinds.items() if kind not in EXPLAINED)
    return 1 if problems or unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
