#!/usr/bin/env python3
"""Cross-checks the loader parts of `tabrix --layout auto` against pefile.

    /usr/bin/python3 scripts/crosscheck_loader_parts.py TABRIX WRITE_DAMAGED_CORPUS [IMAGE...]

Without images it reads the MinGW DLLs of both widths, the vendor-built
Python launchers found on the machine, the images the tests build
(`write_damaged_corpus --loader`: TLS callbacks with and without their
terminator, load configurations whose two sizes disagree, delay-load imports
in both descriptor forms, bound imports with forwarder references) and two
programs MinGW links at run time against a `dlltool --output-delaylib`
import library (a real delay-load descriptor in each width).

It compares every TLS field and callback, every load-configuration field
both read and the SafeSEH and Control Flow Guard tables, every delay-load
descriptor with its module and functions, and every bound import descriptor
with its forwarder references (each TimeDateStamp's `_iso` date against
Python's own reading of the stamp), against pefile's DIRECTORY_ENTRY_TLS,
DIRECTORY_ENTRY_LOAD_CONFIG, DIRECTORY_ENTRY_DELAY_IMPORT and
DIRECTORY_ENTRY_BOUND_IMPORT (pefile reads no callbacks and no handler
tables: those are read with pefile's own get_data at the addresses it
gives). It prints each disagreement with its known cause, counts what it
compared, and fails on a disagreement it cannot explain or a report that was
not written.
"""
import datetime
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import pefile

import crosscheck_common as common

PARTS = "tls,loadconfig,delayimports,boundimports"
TLS_CALLBACK_CAP = 3000
TABLE_CAP = 1 << 18
LEGACY_X86_CONFIG_SIZE = 64
SIZES = {"H": 2, "I": 4, "Q": 8}
# Each is compared at least once, or the run fails.
COMPARED = ["tls fields", "tls callbacks", "load config fields", "safeseh handlers", "guard cf functions",
            "delay fields", "delay names", "delay functions", "bound fields", "bound names",
            "bound forwarder refs"]
# pefile's names for fields winnt.h names otherwise.
PEFILE_NAMES = {"Reserved1": "DependentLoadFlags"}

EXPLAINED = {
    "load config field past the directory's Size": "the directory's Size is smaller than the structure's own Size; "
    "the report shows the fields within the lesser of the two (past an x86 directory Size of 64, within Size), "
    "pefile reads by the structure's Size alone",
    "load config field past pefile's layout": "the structure reaches fields newer than pefile's layout knows "
    "(VolatileMetadataPointer and later)",
    "load config field name in pefile's PE32 layout": "pefile's PE32 layout joins GuardRFVerifyStackPointer"
    "FunctionPointer and HotPatchTableOffset into one name (a missing comma), so its names from offset 148 on "
    "are those of the field 4 bytes later; the values agree by offset",
    "delay ModuleHandleRVA of the old form": "pefile sets phmod of an old-form descriptor from pUnloadIAT",
    "bound imports away from the headers": "the loader reads the bound import directory at its RVA, as the "
    "report does; pefile reads it at its VirtualAddress taken as a file offset, which is the same place only "
    "in the headers, where linkers put it",
    "old-form delay entry that is no virtual address": "an old-form name table entry outside ImageBase .. "
    "ImageBase + SizeOfImage leads nowhere for the loader, which reads it as a virtual address; the report "
    "says so in the row, pefile reads such a value as an RVA instead",
}


def delay_load_programs(folder):
    """Programs linked against a dlltool delay-load import library. GNU ld
    leaves the delay-load data directory empty, so the descriptor it linked
    is copied into the headers' free bytes, behind which zeros stand as its
    terminator, and the directory pointed at it."""
    programs = []
    with open(os.path.join(folder, "fake.def"), "w") as out:
        out.write("LIBRARY fake.dll\nEXPORTS\nfake_add\nfake_mul\nfake_ord @5 NONAME\n")
    with open(os.path.join(folder, "main.c"), "w") as out:
        out.write("int fake_add(int, int);\nint fake_mul(int, int);\nint fake_ord(int);\n"
                  "int main(int c, char **v) { (void)v; return fake_add(c, 1) + fake_mul(c, 2) + fake_ord(c); }\n")
    for triplet in ("i686-w64-mingw32", "x86_64-w64-mingw32"):
        if not shutil.which(triplet + "-gcc"):
            continue
        library = os.path.join(folder, "libfake-%s.a" % triplet)
        program = os.path.join(folder, "delay-%s.exe" % triplet)
        subprocess.run([triplet + "-dlltool", "--input-def", os.path.join(folder, "fake.def"), "--dllname",
                        "fake.dll", "--output-delaylib", library], check=True)
        subprocess.run([triplet + "-gcc", "-O1", os.path.join(folder, "main.c"), library, "-o", program], check=True)
        symbols = subprocess.run([triplet + "-nm", program], capture_output=True, text=True, check=True).stdout
        va = next(int(line.split()[0], 16) for line in symbols.splitlines() if "__DELAY_IMPORT_DESCRIPTOR_" in line)
        pe = pefile.PE(program)
        descriptor = pe.get_data(va - pe.OPTIONAL_HEADER.ImageBase, 32)
        table_end = pe.sections[-1].get_file_offset() + 40
        at = (table_end + 15) & ~15
        data = bytearray(pe.__data__)
        if any(data[at:at + 64]) or at + 64 > pe.OPTIONAL_HEADER.SizeOfHeaders:
            sys.exit("%s: no free header bytes for the delay-load descriptor" % program)
        data[at:at + 32] = descriptor
        entry = pe.OPTIONAL_HEADER.DATA_DIRECTORY[13]
        struct.pack_into("<II", data, entry.get_file_offset(), at, 64)
        pe.close()
        with open(program, "wb") as out:
            out.write(data)
        programs.append(program)
    return programs


def compare(tally, kind, image, what, ours, theirs):
    """One value of kind, the report's against pefile's."""
    tally.count(kind)
    if ours != theirs:
        tally.disagree(kind, image, "%s: report %r, pefile %r" % (what, ours, theirs))


def pefile_pointers(pe, rva, width, cap):
    """Nonzero values of width bytes from rva on, up to a zero one, the end
    of the data, or cap + 1 values."""
    values = []
    while len(values) <= cap:
        try:
            data = pe.get_data(rva + width * len(values), width)
        except pefile.PEFormatError:
            break
        if len(data) < width:
            break
        value = int.from_bytes(data, "little")
        if value == 0:
            break
        values.append(value)
    return values


def pefile_table(pe, va, count, stride):
    base = pe.OPTIONAL_HEADER.ImageBase
    entries = []
    for i in range(min(count, TABLE_CAP)):
        try:
            data = pe.get_data(va - base + stride * i, 4)
        except pefile.PEFormatError:
            break
        if len(data) < 4:
            break
        entries.append(int.from_bytes(data, "little"))
    return entries


def check_tls(tally, image, pe, ours):
    theirs = getattr(pe, "DIRECTORY_ENTRY_TLS", None)
    if theirs is None:
        compare(tally, "tls directories", image, "TLS directory present", ours["present"], False)
        return
    fields = [key[0] for key in theirs.struct.__keys__]
    for name in fields:
        compare(tally, "tls fields", image, "TLS " + name, ours.get(name), getattr(theirs.struct, name))
    address = theirs.struct.AddressOfCallBacks
    if not address:
        compare(tally, "tls callbacks", image, "TLS callbacks", ours.get("callbacks"), [])
        return
    width = 8 if pe.PE_TYPE == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS else 4
    expected = pefile_pointers(pe, address - pe.OPTIONAL_HEADER.ImageBase, width, TLS_CALLBACK_CAP)
    cut = len(expected) > TLS_CALLBACK_CAP
    compare(tally, "tls callbacks", image, "TLS callbacks", ours.get("callbacks"), expected[:TLS_CALLBACK_CAP])
    compare(tally, "tls callbacks", image, "TLS callbacks cut", ours.get("truncated", False),
                cut or len(expected) > 0 and not callbacks_terminated(pe, address, width, len(expected)))


def callbacks_terminated(pe, address, width, count):
    try:
        return len(pe.get_data(address - pe.OPTIONAL_HEADER.ImageBase + width * count, width)) == width
    except pefile.PEFormatError:
        return False


def iso_date(stamp):
    """A TimeDateStamp's UTC date as the report's _iso companions give it."""
    return datetime.datetime.fromtimestamp(stamp, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def check_load_config(tally, image, pe, ours):
    theirs = getattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG", None)
    if theirs is None:
        compare(tally, "load configs", image, "load configuration present", ours["present"], False)
        return
    s = theirs.struct
    directory_size = pe.OPTIONAL_HEADER.DATA_DIRECTORY[10].Size
    compare(tally, "load config fields", image, "directory_size", ours.get("directory_size"), directory_size)
    pe32 = pe.PE_TYPE != pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS
    extent = s.Size if pe32 and directory_size == LEGACY_X86_CONFIG_SIZE else min(s.Size, directory_size)
    # Our fields by offset, from the report's order and the widths of winnt.h's layout.
    names = [key[0] for key in s.__keys__]
    sizes = [SIZES[c] for c in s.__format_str__[1:]]
    pefile_end = 0
    ours_by_name = {k: v for k, v in ours.items() if k not in ("present", "directory_size", "GuardFlags_flags", "se_handlers",
                                                               "guard_cf_functions", "truncated", "TimeDateStamp_iso")}
    if "TimeDateStamp_iso" in ours:
        compare(tally, "time stamp dates", image, "load config TimeDateStamp_iso", ours["TimeDateStamp_iso"],
                iso_date(s.TimeDateStamp))
    ours_offsets = winnt_offsets(pe32)
    ours_at = {ours_offsets[name]: (name, value) for name, value in ours_by_name.items()}
    for name, size in zip(names, sizes):
        offset = s.__field_offsets__[name]
        pefile_end = offset + size
        value = getattr(s, name)
        if offset not in ours_at:
            if offset + size > extent:
                tally.disagree("load config field past the directory's Size", image, name)
            else:
                compare(tally, "load config fields", image, "load config " + name, None, value)
            continue
        our_name, our_value = ours_at.pop(offset)
        compare(tally, "load config fields", image, "load config %s at %d" % (our_name, offset), our_value, value)
        if PEFILE_NAMES.get(name, name) != our_name:
            tally.disagree("load config field name in pefile's PE32 layout", image, "%s / %s" % (our_name, name))
    for offset, (name, value) in sorted(ours_at.items()):
        if offset >= pefile_end:
            tally.disagree("load config field past pefile's layout", image, name)
        else:
            compare(tally, "load config fields", image, "load config " + name + " that pefile lacks", value, None)
    base = pe.OPTIONAL_HEADER.ImageBase
    if ours_by_name.get("SEHandlerTable") and ours_by_name.get("SEHandlerCount"):
        expected = pefile_table(pe, s.SEHandlerTable, s.SEHandlerCount, 4)
        compare(tally, "safeseh handlers", image, "SafeSEH handlers", ours.get("se_handlers"), expected)
    if ours_by_name.get("GuardCFFunctionTable") and ours_by_name.get("GuardCFFunctionCount"):
        stride = 4 + (s.GuardFlags >> 28)
        expected = pefile_table(pe, s.GuardCFFunctionTable, s.GuardCFFunctionCount, stride)
        compare(tally, "guard cf functions", image, "Control Flow Guard functions", ours.get("guard_cf_functions"),
                    expected)
    del base


def winnt_offsets(pe32):
    """winnt.h's offsets of the load configuration's fields, as the report names them."""
    p = "I" if pe32 else "Q"
    layout = [("Size", "I"), ("TimeDateStamp", "I"), ("MajorVersion", "H"), ("MinorVersion", "H"),
              ("GlobalFlagsClear", "I"), ("GlobalFlagsSet", "I"), ("CriticalSectionDefaultTimeout", "I"),
              ("DeCommitFreeBlockThreshold", p), ("DeCommitTotalFreeThreshold", p), ("LockPrefixTable", p),
              ("MaximumAllocationSize", p), ("VirtualMemoryThreshold", p)]
    layout += [("ProcessHeapFlags", "I"), ("ProcessAffinityMask", p)] if pe32 else \
        [("ProcessAffinityMask", p), ("ProcessHeapFlags", "I")]
    layout += [("CSDVersion", "H"), ("DependentLoadFlags", "H"), ("EditList", p), ("SecurityCookie", p),
               ("SEHandlerTable", p), ("SEHandlerCount", p), ("GuardCFCheckFunctionPointer", p),
               ("GuardCFDispatchFunctionPointer", p), ("GuardCFFunctionTable", p), ("GuardCFFunctionCount", p),
               ("GuardFlags", "I"), ("CodeIntegrityFlags", "H"), ("CodeIntegrityCatalog", "H"),
               ("CodeIntegrityCatalogOffset", "I"), ("CodeIntegrityReserved", "I"),
               ("GuardAddressTakenIatEntryTable", p), ("GuardAddressTakenIatEntryCount", p),
               ("GuardLongJumpTargetTable", p), ("GuardLongJumpTargetCount", p), ("DynamicValueRelocTable", p),
               ("CHPEMetadataPointer", p), ("GuardRFFailureRoutine", p),
               ("GuardRFFailureRoutineFunctionPointer", p), ("DynamicValueRelocTableOffset", "I"),
               ("DynamicValueRelocTableSection", "H"), ("Reserved2", "H"),
               ("GuardRFVerifyStackPointerFunctionPointer", p), ("HotPatchTableOffset", "I"), ("Reserved3", "I"),
               ("EnclaveConfigurationPointer", p), ("VolatileMetadataPointer", p), ("GuardEHContinuationTable", p),
               ("GuardEHContinuationCount", p), ("GuardXFGCheckFunctionPointer", p),
               ("GuardXFGDispatchFunctionPointer", p), ("GuardXFGTableDispatchFunctionPointer", p),
               ("CastGuardOsDeterminedFailureMode", p), ("GuardMemcpyFunctionPointer", p),
               ("UmaFunctionPointers", p)]
    offsets, at = {}, 0
    for name, kind in layout:
        offsets[name] = at
        at += SIZES[kind]
    return offsets


DELAY_FIELDS = [("Attributes", "grAttrs"), ("DllNameRVA", "szName"), ("ModuleHandleRVA", "phmod"),
                ("ImportAddressTableRVA", "pIAT"), ("ImportNameTableRVA", "pINT"),
                ("BoundImportAddressTableRVA", "pBoundIAT"), ("UnloadInformationTableRVA", "pUnloadIAT"),
                ("TimeDateStamp", "dwTimeStamp")]


def check_delay_imports(tally, image, pe, ours):
    theirs = getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])
    compare(tally, "delay descriptors", image, "delay-load descriptor count", len(ours), len(theirs))
    base, size = pe.OPTIONAL_HEADER.ImageBase, pe.OPTIONAL_HEADER.SizeOfImage
    for index, (mine, module) in enumerate(zip(ours, theirs)):
        old_form = not mine["Attributes"] & 1
        for field, pefile_field in DELAY_FIELDS:
            expected = getattr(module.struct, pefile_field)
            value = mine[field]
            if old_form and field not in ("Attributes", "TimeDateStamp") and base <= value < base + size:
                value -= base  # pefile reads the old form's addresses less ImageBase
            if old_form and field == "ModuleHandleRVA" and value != expected:
                tally.disagree("delay ModuleHandleRVA of the old form", image, "descriptor %d" % index)
                continue
            compare(tally, "delay fields", image, "delay descriptor %d %s" % (index, field), value, expected)
        compare(tally, "time stamp dates", image, "delay descriptor %d TimeDateStamp_iso" % index,
                mine["TimeDateStamp_iso"], iso_date(module.struct.dwTimeStamp))
        compare(tally, "delay names", image, "delay descriptor %d name" % index, mine["name"],
                    module.dll.decode("latin-1"))
        expected = []
        for function in module.imports:
            if function.import_by_ordinal:
                expected.append({"ordinal": function.ordinal})
            else:
                expected.append({"name": function.name.decode("latin-1"), "hint": function.hint})
        functions = list(mine["functions"])
        for position, function in enumerate(functions):
            if old_form and "nowhere" in function and position < len(expected):
                tally.disagree("old-form delay entry that is no virtual address", image,
                               "descriptor %d function %d" % (index, position))
                functions[position] = expected[position]
        compare(tally, "delay functions", image, "delay descriptor %d functions" % index, functions, expected)


def check_bound_imports(tally, image, pe, ours):
    theirs = getattr(pe, "DIRECTORY_ENTRY_BOUND_IMPORT", None) or []
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT"]]
    if ours and pe.get_offset_from_rva(directory.VirtualAddress) != directory.VirtualAddress:
        tally.disagree("bound imports away from the headers", image, "directory at RVA 0x%x" % directory.VirtualAddress)
        return
    compare(tally, "bound descriptors", image, "bound descriptor count", len(ours), len(theirs))
    for index, (mine, entry) in enumerate(zip(ours, theirs)):
        for field in ("TimeDateStamp", "OffsetModuleName", "NumberOfModuleForwarderRefs"):
            compare(tally, "bound fields", image, "bound descriptor %d %s" % (index, field), mine[field],
                        getattr(entry.struct, field))
        compare(tally, "bound names", image, "bound descriptor %d name" % index, mine["name"],
                    entry.name.decode("latin-1"))
        compare(tally, "time stamp dates", image, "bound descriptor %d TimeDateStamp_iso" % index,
                mine["TimeDateStamp_iso"], iso_date(entry.struct.TimeDateStamp))
        refs = [{"TimeDateStamp": r.struct.TimeDateStamp, "TimeDateStamp_iso": iso_date(r.struct.TimeDateStamp),
                 "OffsetModuleName": r.struct.OffsetModuleName,
                 "Reserved": r.struct.Reserved, "name": r.name.decode("latin-1")} for r in entry.entries]
        compare(tally, "bound forwarder refs", image, "bound descriptor %d forwarder refs" % index,
                    mine["forwarder_refs"], refs)


def check_image(image, document, tally):
    pe = pefile.PE(image, fast_load=True)
    tally.image()
    pe.parse_data_directories(directories=[9, 10, 11, 13])
    check_tls(tally, image, pe, document["tls"])
    check_load_config(tally, image, pe, document["load_config"])
    check_delay_imports(tally, image, pe, document["delay_imports"].get("descriptors", []))
    check_bound_imports(tally, image, pe, document["bound_imports"].get("descriptors", []))
    pe.close()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    tabrix, write_corpus = sys.argv[1:3]
    tally = common.Tally(COMPARED, EXPLAINED)
    with tempfile.TemporaryDirectory() as scratch:
        def default():
            built = os.path.join(scratch, "built")
            common.run([write_corpus, "--loader", built])
            return common.mingw_dlls() + common.python_launchers() + common.files_in(built) + \
                delay_load_programs(scratch)
        try:
            images = common.chosen_images(sys.argv[3:], default)
        except common.RunFailed as failure:
            tally.disagree(common.TOOL_FAILED, "", str(failure))
            images = []
        common.check_in_pool(tally, tabrix, images, ["--layout", "auto", "-s", PARTS], check_image,
                             peer_errors=(pefile.PEFormatError,), whole_only=True)
    print("%d images found" % len(images))
    sys.exit(tally.finish())


if __name__ == "__main__":
    main()
