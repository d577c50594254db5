#!/usr/bin/python3
"""Compares tabrix's JSON documents with pefile over the real images here.

Usage: crosscheck_json_pefile.py TABRIX REPO_DIR [IMAGE_OR_FOLDER...]

Reads the images named, or without them Wine's i386 and x86_64 folders and
the MinGW DLLs, with
`tabrix --format json --layout auto -o -` (JSON Lines, many images a
process) and each image with pefile, and compares:
  - every export pefile lists: its slot's RVA and forwarder by ordinal, and
    for a named one the name's ordinal; and the other way round, every
    named export and every non-empty slot tabrix lists;
  - every import thunk pefile lists: by its address-table slot (iat_rva),
    its lookup slot, hint, name or ordinal; and every thunk tabrix lists;
  - the flag arrays (file header, DllCharacteristics, sections) and the
    Machine and Subsystem names;
  - every data directory's name with the format's list;
  - README's three jq queries over the x86_64 folder, with pefile's answers.
Each difference is explained by its cause or counted as unexplained; any
unexplained one fails the run. Run with the system python, which has pefile.
"""

import collections
import os
import sys

import pefile

import crosscheck_common as common

DIRECTORY_NAMES = [
    "Export Table", "Import Table", "Resource Table", "Exception Table", "Certificate Table",
    "Base Relocation Table", "Debug", "Architecture", "Global Ptr", "TLS Table", "Load Config Table",
    "Bound Import", "IAT", "Delay Import Descriptor", "CLR Runtime Header", "Reserved",
]
ALIGN_FIELD = 0x00F00000
ALIGN_NAMES = {value: name for name, value in pefile.section_characteristics
               if name.startswith("IMAGE_SCN_ALIGN_") and name != "IMAGE_SCN_ALIGN_MASK"}
# The longest text tabrix reads from the image.
LONGEST_TEXT = 255
BATCH = 200
EXPORT_QUERY_NAMES = ("GetProcAddress", "HeapAlloc", "wine_get_version", "DllGetClassObject")
# Each is compared at least once, or the run fails.
COMPARED = ["data-directory names", "file Characteristics_flags", "DllCharacteristics_flags", "Machine_name",
            "Subsystem_name", "section Characteristics_flags", "export slots (RVA and forwarder)", "forwarders",
            "named exports (name -> ordinal -> RVA)", "thunks by ordinal (slot, iat_rva, ordinal)",
            "thunks by name (slot, iat_rva, hint, name)", "README query: imported functions (lines)",
            "README query: images without ASLR (images)"] + \
           ["README query: where an export lives (%s)" % name for name in EXPORT_QUERY_NAMES]

# Kinds of difference whose cause is known, with that cause.
EXPLAINED = {
    "Machine 0x284": "0x284 has two names in winnt.h (ALPHA64, AXP64); pefile's table keeps the later",
    "section alignment names": "pefile sets every IMAGE_SCN_ALIGN_ name that shares a bit with the 4-bit "
    "field (and ALIGN_MASK); tabrix names the field's value",
    "pefile lists no export directory": "pefile drops an export directory that is all zero or that it cannot "
    "read",
    "export name longer than 255 bytes": "tabrix reads an export name's first 255 bytes",
    "pefile skips a name whose function RVA is 0": "pefile lists no name whose function RVA is 0",
    "pefile's cap of 8,192 export names": "pefile reads 8,192 export names at most",
    "pefile's cap of 8,192 export entries": "pefile reads 8,192 export entries at most",
    "import name longer than 255 bytes": "tabrix reads an import name's first 255 bytes",
    "pefile skips a thunk imported by ordinal 0": "pefile lists no thunk imported by ordinal 0",
    "pefile skips an import name it finds invalid": "pefile lists no import whose name it finds invalid",
}


def text_bytes(obj, key):
    """A text of the document as the image's bytes."""
    if key + "_hex" in obj:
        return bytes.fromhex(obj[key + "_hex"])
    return obj[key].encode("utf-8")


def load_pefile(path):
    try:
        pe = pefile.PE(path, fast_load=True)
        pe.parse_data_directories(directories=[0, 1])
        return pe
    except pefile.PEFormatError:
        return None


def set_names(table, value):
    # pefile's rule: a name is set when its value shares a bit with the field.
    return [name for name, bit in table if bit & value]


def compare_headers(tally, path, doc, pe):
    file_header, optional = doc["file_header"], doc["optional_header"]
    names = [entry["name"] for entry in optional["data_directories"]]
    if names == DIRECTORY_NAMES:
        tally.count("data-directory names", 16)
    else:
        tally.disagree("data-directory names", path, names)

    expected = set_names(pefile.image_characteristics, pe.FILE_HEADER.Characteristics)
    if file_header["Characteristics_flags"] == expected:
        tally.count("file Characteristics_flags")
    else:
        tally.disagree("Characteristics_flags", path, (file_header["Characteristics_flags"], expected))
    expected = set_names(pefile.dll_characteristics, pe.OPTIONAL_HEADER.DllCharacteristics)
    if optional["DllCharacteristics_flags"] == expected:
        tally.count("DllCharacteristics_flags")
    else:
        tally.disagree("DllCharacteristics_flags", path, (optional["DllCharacteristics_flags"], expected))

    for key, value, table in (("Machine_name", pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE),
                              ("Subsystem_name", pe.OPTIONAL_HEADER.Subsystem, pefile.SUBSYSTEM_TYPE)):
        ours = (file_header if key == "Machine_name" else optional).get(key)
        theirs = table.get(value)
        if ours == theirs:
            tally.count(key)
        elif value == 0x284 and key == "Machine_name":
            tally.disagree("Machine 0x284", path)
        else:
            tally.disagree(key, path, (ours, theirs))

    for ours, section in zip(doc["section_headers"]["sections"], pe.sections):
        value = section.Characteristics
        theirs = set_names(pefile.section_characteristics, value)
        flags = ours["Characteristics_flags"]
        plain = [name for name in flags if not name.startswith("IMAGE_SCN_ALIGN_")]
        if plain != [name for name in theirs if not name.startswith("IMAGE_SCN_ALIGN_")]:
            tally.disagree("section Characteristics_flags", path, (flags, theirs))
            continue
        align = [name for name in flags if name.startswith("IMAGE_SCN_ALIGN_")]
        wanted = [ALIGN_NAMES[value & ALIGN_FIELD]] if value & ALIGN_FIELD in ALIGN_NAMES else []
        if align != wanted:
            tally.disagree("section alignment name", path, (align, hex(value)))
        elif align != [name for name in theirs if name.startswith("IMAGE_SCN_ALIGN_")]:
            tally.count("section Characteristics_flags")
            tally.disagree("section alignment names", path)
        else:
            tally.count("section Characteristics_flags")


def compare_exports(tally, path, doc, pe):
    ours = doc["exports"]
    theirs = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    if not ours["present"]:
        if theirs is not None:
            tally.disagree("exports", path, "absent in tabrix, present in pefile")
        else:
            tally.count("absent export tables")
        return
    if theirs is None:
        # pefile drops an export directory it cannot read, or one that is all zero.
        tally.disagree("pefile lists no export directory", path)
        return
    base, functions = ours["Base"], ours["functions"]
    names = collections.defaultdict(list)
    for entry in ours["names"]:
        names[text_bytes(entry, "name")].append(entry["ordinal"])
    pefile_named = set()
    for symbol in theirs.symbols:
        index = symbol.ordinal - base
        if not 0 <= index < len(functions):
            tally.disagree("export ordinal", path, "%d outside the slots" % symbol.ordinal)
            continue
        slot = functions[index]
        forwarder = text_bytes(slot, "forwarder") if "forwarder" in slot else None
        if slot["rva"] != symbol.address or forwarder != symbol.forwarder:
            tally.disagree("export slot", path, "ordinal %d: %s" % (
                symbol.ordinal, ((slot["rva"], forwarder), (symbol.address, symbol.forwarder))))
            continue
        tally.count("export slots (RVA and forwarder)")
        if forwarder is not None:
            tally.count("forwarders")
        if symbol.name is None:
            continue
        pefile_named.add((symbol.name, symbol.ordinal))
        if symbol.ordinal in names.get(symbol.name, []):
            tally.count("named exports (name -> ordinal -> RVA)")
        elif len(symbol.name) > LONGEST_TEXT and symbol.ordinal in names.get(symbol.name[:LONGEST_TEXT], []):
            tally.disagree("export name longer than 255 bytes", path)
        else:
            tally.disagree("export name", path, (symbol.name, symbol.ordinal, names.get(symbol.name)))
    # The other way round: what tabrix lists that pefile does not.
    named_count = sum(1 for symbol in theirs.symbols if symbol.name is not None)
    for name, ordinals in names.items():
        for ordinal in ordinals:
            if (name, ordinal) in pefile_named:
                continue
            index = ordinal - base
            if 0 <= index < len(functions) and functions[index]["rva"] == 0:
                tally.disagree("pefile skips a name whose function RVA is 0", path)
            elif named_count >= 8192:
                tally.disagree("pefile's cap of 8,192 export names", path)
            else:
                tally.disagree("named export pefile lacks", path, (name, ordinal))
    listed = {symbol.ordinal for symbol in theirs.symbols}
    for slot in functions:
        if slot["rva"] != 0 and slot["ordinal"] not in listed:
            if len(listed) >= 8192:
                tally.disagree("pefile's cap of 8,192 export entries", path)
            else:
                tally.disagree("export slot pefile lacks", path, slot)


def thunk_text(thunk):
    return "#%d" % thunk["ordinal"] if "ordinal" in thunk else text_bytes(thunk, "name")


def compare_imports(tally, path, doc, pe, extra_lines):
    ours = doc["imports"]
    theirs = getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
    if not ours["present"]:
        if theirs:
            tally.disagree("imports", path, "absent in tabrix, present in pefile")
        else:
            tally.count("absent import tables")
        return
    image_base = pe.OPTIONAL_HEADER.ImageBase
    descriptors = {(d["Name"], d["FirstThunk"], d["OriginalFirstThunk"]): d for d in ours["descriptors"]}
    matched = set()
    for entry in theirs:
        key = (entry.struct.Name, entry.struct.FirstThunk, entry.struct.OriginalFirstThunk)
        descriptor = descriptors.get(key)
        if descriptor is None:
            tally.disagree("import descriptor", path, entry.dll)
            continue
        matched.add(key)
        if text_bytes(descriptor, "module_name") != entry.dll:
            tally.disagree("import module name", path, (descriptor["module_name"], entry.dll))
        thunks = {thunk["iat_rva"]: thunk for thunk in descriptor["thunks"]}
        seen = set()
        for imported in entry.imports:
            iat_rva = imported.address - image_base
            thunk = thunks.get(iat_rva)
            if thunk is None:
                tally.disagree("import thunk", path, "no thunk at iat_rva 0x%x" % iat_rva)
                continue
            seen.add(iat_rva)
            if thunk["slot"] != imported.thunk_rva:
                tally.disagree("import slot", path, (thunk["slot"], imported.thunk_rva))
            elif imported.import_by_ordinal:
                if thunk.get("ordinal") == imported.ordinal:
                    tally.count("thunks by ordinal (slot, iat_rva, ordinal)")
                else:
                    tally.disagree("import ordinal", path, (thunk, imported.ordinal))
            elif "name" in thunk and thunk["hint"] == imported.hint and text_bytes(thunk, "name") == imported.name:
                tally.count("thunks by name (slot, iat_rva, hint, name)")
            elif "name" in thunk and len(imported.name) > LONGEST_TEXT:
                tally.disagree("import name longer than 255 bytes", path)
            else:
                tally.disagree("import thunk", path, (thunk, imported.hint, imported.name))
        for thunk in descriptor["thunks"]:
            if thunk["iat_rva"] in seen:
                continue
            if thunk.get("ordinal") == 0:
                tally.disagree("pefile skips a thunk imported by ordinal 0", path)
            elif "name" in thunk and not pefile.is_valid_function_name(text_bytes(thunk, "name")):
                tally.disagree("pefile skips an import name it finds invalid", path)
            else:
                tally.disagree("thunk pefile lacks", path, thunk)
                continue
            extra_lines.add((path, descriptor["module_name"], thunk_text(thunk)))
    for key, descriptor in descriptors.items():
        if key not in matched:
            tally.disagree("import descriptor pefile lacks", path, descriptor["module_name"])


def readme_queries(repo):
    with open(os.path.join(repo, "README.md")) as source:
        queries = [line.rstrip("\n") for line in source
                   if line.startswith("build/tabrix --format json --layout auto -o - FOLDER/* | jq")]
    if len(queries) != 3:
        sys.exit("README has %d jq queries over FOLDER, not 3" % len(queries))
    return queries


def run_query(tabrix, query, folder):
    """The query's lines; RunFailed when jq, at the pipeline's end, fails."""
    command = query.replace("build/tabrix", tabrix, 1).replace("FOLDER", folder)
    return common.run(["bash", "-c", command]).stdout.splitlines()


def compare_readme(tally, tabrix, repo, folder, pes, extra_lines):
    imports_query, aslr_query, export_query = readme_queries(repo)
    paths = common.files_in(folder)

    expected = collections.Counter()
    for path in paths:
        pe = pes.get(path)
        for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []) if pe else []:
            for imported in entry.imports:
                function = imported.name.decode("utf-8", "replace") if imported.name else "#%d" % imported.ordinal
                expected["%s\t%s\t%s" % (path, entry.dll.decode("utf-8", "replace"), function)] += 1
    for path, module, function in extra_lines:
        if path.startswith(folder + "/"):
            text = function if isinstance(function, str) else function.decode("utf-8", "replace")
            expected["%s\t%s\t%s" % (path, module, text)] += 1
    ours = collections.Counter(run_query(tabrix, imports_query, folder))
    if ours == expected:
        tally.count("README query: imported functions (lines)", sum(ours.values()))
    else:
        tally.disagree("README imported functions", folder, (list((ours - expected).items())[:3],
                                                             list((expected - ours).items())[:3]))

    expected = sorted(path for path in paths if pes.get(path) is not None and
                      not pes[path].OPTIONAL_HEADER.DllCharacteristics & 0x40)
    ours = sorted(run_query(tabrix, aslr_query, folder))
    if ours == expected:
        tally.count("README query: images without ASLR (images)", len(ours))
    else:
        tally.disagree("README images without ASLR", folder, (ours[:5], expected[:5]))

    for name in EXPORT_QUERY_NAMES:
        query = export_query.replace("--arg name GetProcAddress", "--arg name " + name)
        expected = []
        for path in paths:
            pe = pes.get(path)
            for symbol in getattr(pe, "DIRECTORY_ENTRY_EXPORT", None).symbols if pe and hasattr(
                    pe, "DIRECTORY_ENTRY_EXPORT") else []:
                if symbol.name == name.encode():
                    place = symbol.forwarder.decode() if symbol.forwarder else str(symbol.address)
                    expected.append("%s\t%d\t%s" % (path, symbol.ordinal, place))
        ours = sorted(run_query(tabrix, query, folder))
        if ours == sorted(expected):
            tally.count("README query: where an export lives (%s)" % name, len(ours))
        else:
            tally.disagree("README where an export lives", folder + " " + name, (ours[:3], sorted(expected)[:3]))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    tabrix, repo = sys.argv[1:3]
    paths = common.chosen_images(sys.argv[3:], lambda: common.default_images(launchers=False))
    tally = common.Tally(COMPARED, EXPLAINED)
    try:
        docs = common.tabrix_documents(tabrix, paths, ["--layout", "auto"], BATCH)
    except common.RunFailed as failure:
        tally.disagree(common.TOOL_FAILED, "", str(failure))
        docs = {}
    pes = {}
    extra_lines = set()
    for path, doc in docs.items():
        pe = load_pefile(path)
        pes[path] = pe
        if "error" in doc or pe is None:
            if ("error" in doc) != (pe is None):
                tally.disagree("loading", path, "tabrix %s, pefile %s" % (
                    "failed" if "error" in doc else "read it", "failed" if pe is None else "read it"))
            else:
                tally.count("images neither reads")
            continue
        tally.image()
        compare_headers(tally, path, doc, pe)
        compare_exports(tally, path, doc, pe)
        compare_imports(tally, path, doc, pe, extra_lines)
    try:
        compare_readme(tally, tabrix, repo, common.WINE64, pes, extra_lines)
    except common.RunFailed as failure:
        tally.disagree(common.PEER_FAILED, "README query", str(failure))
    print("%d images found" % len(paths))
    sys.exit(tally.finish())


if __name__ == "__main__":
    main()
