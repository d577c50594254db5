#!/usr/bin/env python3
"""Writes the changed and hostile variants of the signed test images in
FOLDER (made by make_signed_images.sh): a byte changed after signing, bytes
appended behind the table, a second entry appended, a table that does not
parse, misaligned or past the file, an entry past the table, data hidden in
an entry, signatures nested six deep, and a signature carrying 1,500
certificates.    damage_signed_images.py FOLDER"""
import os
import struct
import subprocess
import sys


def security_entry_offset(image):
    lfanew = struct.unpack_from("<I", image, 60)[0]
    magic = struct.unpack_from("<H", image, lfanew + 24)[0]
    return lfanew + 24 + (144 if magic == 0x20B else 128)


def table_of(image):
    at = security_entry_offset(image)
    return struct.unpack_from("<II", image, at)


def set_table(image, offset, size):
    struct.pack_into("<II", image, security_entry_offset(image), offset, size)


def first_section_data(image):
    lfanew = struct.unpack_from("<I", image, 60)[0]
    optional_size = struct.unpack_from("<H", image, lfanew + 20)[0]
    section = lfanew + 24 + optional_size
    return struct.unpack_from("<I", image, section + 20)[0]


def blob_of(image):
    offset, _ = table_of(image)
    length = struct.unpack_from("<I", image, offset)[0]
    return bytes(image[offset + 8:offset + length])


def entry(blob, pad_to=8):
    body = blob + b"\0" * (-len(blob) % pad_to)
    return struct.pack("<IHH", 8 + len(body), 0x200, 2) + body


# A little DER: enough to add an unauthenticated attribute to a SignerInfo.
def read_tlv(data, at):
    tag = data[at]
    length = data[at + 1]
    header = 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[at + 2:at + 2 + count], "big")
        header += count
    return tag, data[at + header:at + header + length], at + header + length


def children(data):
    out, at = [], 0
    while at < len(data):
        tag, value, at = read_tlv(data, at)
        out.append((tag, value))
    return out


def tlv(tag, value):
    length = len(value)
    if length < 0x80:
        encoded = bytes([length])
    else:
        raw = length.to_bytes((length.bit_length() + 7) // 8, "big")
        encoded = bytes([0x80 | len(raw)]) + raw
    return bytes([tag]) + encoded + value


NESTED_OID = bytes([0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x04, 0x01])


def nest(outer, inner):
    """outer (a ContentInfo) with inner added as a nested signature of its signer."""
    _, content_info, _ = read_tlv(outer, 0)
    oid, explicit = children(content_info)
    _, signed_data, _ = read_tlv(explicit[1], 0)
    parts = children(signed_data)
    signer_infos = parts[-1]
    info_tag, info = children(signer_infos[1])[0]
    fields = children(info)
    attribute = tlv(0x30, NESTED_OID + tlv(0x31, inner))
    if fields[-1][0] == 0xA1:
        fields[-1] = (0xA1, fields[-1][1] + attribute)
    else:
        fields.append((0xA1, attribute))
    info = tlv(info_tag, b"".join(tlv(t, v) for t, v in fields))
    parts[-1] = (0x31, info)
    signed_data = tlv(0x30, b"".join(tlv(t, v) for t, v in parts))
    return tlv(0x30, tlv(oid[0], oid[1]) + tlv(0xA0, signed_data))


def with_entries(image, entries):
    offset, size = table_of(image)
    out = bytearray(image[:offset]) + b"".join(entries)
    set_table(out, offset, len(out) - offset)
    return out


def main():
    folder = sys.argv[1]

    def read(name):
        with open(os.path.join(folder, name), "rb") as f:
            return bytearray(f.read())

    def write(name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

    signed = read("pe32-sha256.dll")
    offset, size = table_of(signed)

    changed = bytearray(signed)
    changed[first_section_data(changed) + 1] ^= 0xFF
    write("changed-byte.dll", changed)
    pages = read("page-hashes.dll")
    pages[first_section_data(pages) + 1] ^= 0xFF
    write("changed-byte-page-hashes.dll", pages)

    write("appended.dll", signed + b"appended after the certificate table" * 2)
    # Signed twice by appending: the second entry is the SHA-1 signature of
    # the same image.
    write("two-entries.dll", with_entries(signed, [entry(blob_of(signed)), entry(blob_of(read("pe32-sha1.dll")))]))

    garbled = bytearray(signed)
    garbled[offset + 8:offset + 24] = b"not a signature!"
    write("table-not-parsing.dll", garbled)

    cut = bytearray(signed)
    struct.pack_into("<I", cut, offset + 8 + 2, 0xFFFFFF)  # a length past the entry
    write("length-past-entry.dll", cut)

    misaligned = bytearray(signed[:offset]) + b"\0\0\0\0" + signed[offset:]
    set_table(misaligned, offset + 4, size)
    write("table-misaligned.dll", misaligned)

    past_file = bytearray(signed)
    set_table(past_file, offset, size + 0x1000)
    write("table-past-file.dll", past_file)

    entry_past = bytearray(signed)
    struct.pack_into("<I", entry_past, offset, size + 0x100)
    write("entry-past-table.dll", entry_past)

    hidden = with_entries(signed, [entry(blob_of(signed) + b"\0" * 8 + b"data hidden in the entry")])
    write("data-in-entry.dll", hidden)

    blob = blob_of(signed)
    deep = blob
    for _ in range(6):
        deep = nest(blob, deep)
    write("nested-six-deep.dll", with_entries(signed, [entry(deep)]))

    # 1,500 carried certificates: the intermediate over and over.
    with open(os.path.join(folder, "Intermediate.pem")) as f:
        intermediate = f.read()
    with open(os.path.join(folder, "many.pem"), "w") as f:
        f.write(intermediate * 1500)
    subprocess.run(["osslsigncode", "sign", "-certs", "Signer.pem", "-key", "Signer.key", "-ac", "many.pem",
                    "-h", "sha256", "-in", "pe32.dll", "-out", "many-certificates.dll"],
                   cwd=folder, check=True, stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
