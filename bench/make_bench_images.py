#!/usr/bin/env python3
"""Writes constructed PE32 DLLs with N exports and N imports, for scaling runs.

Usage: make_bench_images.py OUT_DIR [N ...]   (default N: 1000 10000 60000)

Each image, bench_N.dll, has three sections:
  .text   a DllMain stub, then one 4-byte function per export
  .edata  the export directory, its three arrays, the module name, the names
  .idata  the import descriptors, lookup and address arrays, hint/name
          entries and module names; imports are spread over several modules,
          the first few of each module imported by ordinal
The files are deterministic: the same N always gives the same bytes.
"""

import os
import struct
import sys

FILE_ALIGN = 0x200
SECTION_ALIGN = 0x1000
IMAGE_BASE = 0x10000000
TIME_STAMP = 0x5F000000
HEADERS_SIZE = 0x400
PE_OFFSET = 0x80
IMPORT_MODULES = 8
ORDINAL_IMPORTS_PER_MODULE = 2
ORDINAL_FLAG = 0x80000000

DOS_STUB = bytes.fromhex(
    "0e1fba0e00b409cd21b8014ccd21") + b"This program cannot be run in DOS mode.\r\r\n$"


def align(value, to):
    return (value + to - 1) // to * to


def export_name(i):
    # Zero-padded so the names are sorted as the loader's binary search wants.
    return b"BenchExport%05d" % i


def import_module_name(m):
    return b"bench_peer_%02d.dll" % m


def import_name(m, j):
    return b"Peer%02dFunction%05d" % (m, j)


def build_text(n):
    # DllMain: mov eax, 1; ret 12. Each export: xor eax, eax; ret; nop.
    return bytes.fromhex("b801000000c20c00") + bytes.fromhex("31c0c390") * n


def build_edata(rva, n, module_name):
    directory_size = 40
    functions_rva = rva + directory_size
    names_rva = functions_rva + 4 * n
    ordinals_rva = names_rva + 4 * n
    module_name_rva = ordinals_rva + 2 * n
    strings = bytearray(module_name + b"\0")
    name_rvas = []
    for i in range(n):
        name_rvas.append(module_name_rva + len(strings))
        strings += export_name(i) + b"\0"
    directory = struct.pack(
        "<IIHHIIIIIII", 0, TIME_STAMP, 0, 0, module_name_rva, 1, n, n,
        functions_rva, names_rva, ordinals_rva)
    text_rva = SECTION_ALIGN
    functions = struct.pack("<%dI" % n, *(text_rva + 8 + 4 * i for i in range(n)))
    names = struct.pack("<%dI" % n, *name_rvas)
    ordinals = struct.pack("<%dH" % n, *range(n))
    return directory + functions + names + ordinals + bytes(strings)


def split_imports(n):
    base, extra = divmod(n, IMPORT_MODULES)
    return [base + (1 if m < extra else 0) for m in range(IMPORT_MODULES)]


def build_idata(rva, n):
    """Returns (bytes, iat_rva, iat_size)."""
    counts = split_imports(n)
    descriptors_size = 20 * (IMPORT_MODULES + 1)
    lookup_rva = rva + descriptors_size
    lookup_size = 4 * (n + IMPORT_MODULES)  # each array ends in a zero thunk
    iat_rva = lookup_rva + lookup_size
    strings_rva = iat_rva + lookup_size

    strings = bytearray()
    module_name_rvas = []
    thunks = []  # one list of thunk values per module
    for m, count in enumerate(counts):
        module_name_rvas.append(strings_rva + len(strings))
        strings += import_module_name(m) + b"\0"
        module_thunks = []
        for j in range(count):
            if j < ORDINAL_IMPORTS_PER_MODULE:
                module_thunks.append(ORDINAL_FLAG | (j + 1))
                continue
            if len(strings) % 2:
                strings += b"\0"  # hint/name entries are 2-aligned
            module_thunks.append(strings_rva + len(strings))
            strings += struct.pack("<H", j) + import_name(m, j) + b"\0"
        thunks.append(module_thunks)

    descriptors = bytearray()
    lookup = bytearray()
    offset = 0
    for m, module_thunks in enumerate(thunks):
        descriptors += struct.pack(
            "<IIIII", lookup_rva + offset, 0, 0, module_name_rvas[m], iat_rva + offset)
        array = struct.pack("<%dI" % (len(module_thunks) + 1), *module_thunks, 0)
        lookup += array
        offset += len(array)
    descriptors += bytes(20)
    # The address array holds the same values as the lookup array until bound.
    return bytes(descriptors + lookup + lookup + strings), iat_rva, lookup_size


def section_header(name, virtual_size, rva, raw_size, raw_pointer, characteristics):
    return struct.pack("<8sIIIIIIHHI", name, virtual_size, rva, raw_size,
                       raw_pointer, 0, 0, 0, 0, characteristics)


def pe_checksum(data, checksum_offset):
    total = 0
    padded = data + (b"\0" if len(data) % 2 else b"")
    words = struct.unpack("<%dH" % (len(padded) // 2), padded)
    skip = checksum_offset // 2
    for index, word in enumerate(words):
        if index in (skip, skip + 1):
            continue
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def build_image(n):
    module_name = b"bench_%d.dll" % n
    text = build_text(n)
    text_rva = SECTION_ALIGN
    edata_rva = align(text_rva + len(text), SECTION_ALIGN)
    edata = build_edata(edata_rva, n, module_name)
    idata_rva = align(edata_rva + len(edata), SECTION_ALIGN)
    idata, iat_rva, iat_size = build_idata(idata_rva, n)
    image_size = align(idata_rva + len(idata), SECTION_ALIGN)

    bodies = [text, edata, idata]
    raw_sizes = [align(len(body), FILE_ALIGN) for body in bodies]
    raw_pointers = [HEADERS_SIZE]
    for size in raw_sizes[:-1]:
        raw_pointers.append(raw_pointers[-1] + size)

    dos = bytearray(PE_OFFSET)
    struct.pack_into("<30H", dos, 0, 0x5A4D, 0x90, 3, 0, 4, 0, 0xFFFF, 0, 0xB8,
                     0, 0, 0, 0x40, 0, *([0] * 16))
    struct.pack_into("<i", dos, 60, PE_OFFSET)
    dos[0x40:0x40 + len(DOS_STUB)] = DOS_STUB

    file_header = struct.pack("<HHIIIHH", 0x14C, 3, TIME_STAMP, 0, 0, 224, 0x2102)
    directories = [(0, 0)] * 16
    directories[0] = (edata_rva, len(edata))
    directories[1] = (idata_rva, 20 * (IMPORT_MODULES + 1))
    directories[12] = (iat_rva, iat_size)
    optional = struct.pack(
        "<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII",
        0x10B, 2, 38, raw_sizes[0], raw_sizes[1] + raw_sizes[2], 0,
        text_rva, text_rva, edata_rva, IMAGE_BASE, SECTION_ALIGN, FILE_ALIGN,
        4, 0, 1, 0, 4, 0, 0, image_size, HEADERS_SIZE, 0, 3, 0x0100,
        0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    optional += b"".join(struct.pack("<II", rva, size) for rva, size in directories)

    sections = (
        section_header(b".text", len(text), text_rva, raw_sizes[0], raw_pointers[0], 0x60000020)
        + section_header(b".edata", len(edata), edata_rva, raw_sizes[1], raw_pointers[1], 0x40000040)
        + section_header(b".idata", len(idata), idata_rva, raw_sizes[2], raw_pointers[2], 0xC0000040))

    headers = bytes(dos) + b"PE\0\0" + file_header + optional + sections
    image = bytearray(headers.ljust(HEADERS_SIZE, b"\0"))
    for body, raw_size in zip(bodies, raw_sizes):
        image += body.ljust(raw_size, b"\0")

    checksum_offset = PE_OFFSET + 4 + 20 + 64
    struct.pack_into("<I", image, checksum_offset, pe_checksum(bytes(image), checksum_offset))
    return bytes(image)


def main(argv):
    if len(argv) < 2 or argv[1] in ("-h", "--help"):
        sys.stderr.write(__doc__)
        return 1
    out_dir = argv[1]
    counts = [int(arg) for arg in argv[2:]] or [1000, 10000, 60000]
    os.makedirs(out_dir, exist_ok=True)
    for n in counts:
        if not 1 <= n <= 99999:
            sys.stderr.write("N must be between 1 and 99999\n")
            return 1
        path = os.path.join(out_dir, "bench_%d.dll" % n)
        with open(path, "wb") as out:
            out.write(build_image(n))
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
