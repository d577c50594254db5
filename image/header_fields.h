// The headers every image has, and the export directory and an import
// descriptor, as tables of their fields in winnt.h's order and widths:
// what a walk over a header's fields reads, by the format's names. Each
// table's size is checked against its structure.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "image/pe_structs.h"
#include "image/struct_fields.h"

namespace tabrix {

namespace header_fields {
// Short names for the field kinds, so a table entry that is not a plain number can say so briefly.
constexpr FieldKind kAddress = FieldKind::Address;
constexpr FieldKind kText = FieldKind::Text;
constexpr FieldKind kValue = FieldKind::Value;
}  // namespace header_fields

// The DOS header's fields. e_res and e_res2 are word arrays: the width is one element's and the
// last value the count. The size check below depends on that reading: 14 words (28 bytes), plus 4
// words (8), plus 2 words (4), plus 10 words (20), plus the 4-byte e_lfanew comes to 64 bytes.
inline constexpr StructField kDosHeaderFields[] = {
    {"e_magic", 2},    {"e_cblp", 2},    {"e_cp", 2},       {"e_crlc", 2},
    {"e_cparhdr", 2},  {"e_minalloc", 2}, {"e_maxalloc", 2}, {"e_ss", 2},
    {"e_sp", 2},       {"e_csum", 2},    {"e_ip", 2},       {"e_cs", 2},
    {"e_lfarlc", 2},   {"e_ovno", 2},    {"e_res", 2, header_fields::kValue, 4},
    {"e_oemid", 2},    {"e_oeminfo", 2}, {"e_res2", 2, header_fields::kValue, 10},
    {"e_lfanew", 4},
};
// Each table is checked the same way: its widths must sum to the structure's size, so a field that
// is left out, added or given the wrong width stops the build.
static_assert(StructSize(kDosHeaderFields) == sizeof(IMAGE_DOS_HEADER));
// e_lfanew is also checked by position, at byte 60. It locates every header after the DOS header,
// so it must sit exactly where the structure puts it.
static_assert(FieldOffset(kDosHeaderFields, "e_lfanew") == offsetof(IMAGE_DOS_HEADER, e_lfanew));

inline constexpr StructField kFileHeaderFields[] = {
    {"Machine", 2},         {"NumberOfSections", 2},     {"TimeDateStamp", 4},   {"PointerToSymbolTable", 4},
    {"NumberOfSymbols", 4}, {"SizeOfOptionalHeader", 2}, {"Characteristics", 2},
};
// The widths are 2+2+4+4+4+2+2, which is 20 bytes.
static_assert(StructSize(kFileHeaderFields) == sizeof(IMAGE_FILE_HEADER));

// The optional header up to its data directories, in either layout.
inline constexpr StructField kOptionalHeader32Fields[] = {
    {"Magic", 2},
    {"MajorLinkerVersion", 1},
    {"MinorLinkerVersion", 1},
    {"SizeOfCode", 4},
    {"SizeOfInitializedData", 4},
    {"SizeOfUninitializedData", 4},
    {"AddressOfEntryPoint", 4},
    {"BaseOfCode", 4},
    {"BaseOfData", 4},
    {"ImageBase", 4, header_fields::kAddress},
    {"SectionAlignment", 4},
    {"FileAlignment", 4},
    {"MajorOperatingSystemVersion", 2},
    {"MinorOperatingSystemVersion", 2},
    {"MajorImageVersion", 2},
    {"MinorImageVersion", 2},
    {"MajorSubsystemVersion", 2},
    {"MinorSubsystemVersion", 2},
    {"Win32VersionValue", 4},
    {"SizeOfImage", 4},
    {"SizeOfHeaders", 4},
    {"CheckSum", 4},
    {"Subsystem", 2},
    {"DllCharacteristics", 2},
    {"SizeOfStackReserve", 4},
    {"SizeOfStackCommit", 4},
    {"SizeOfHeapReserve", 4},
    {"SizeOfHeapCommit", 4},
    {"LoaderFlags", 4},
    {"NumberOfRvaAndSizes", 4},
};
// The widths stop where the data directories begin, which is 96 bytes in PE32. Subsystem is
// checked by position at 68: SizeOfHeaders ends at 64, and CheckSum takes bytes 64 to 67.
static_assert(StructSize(kOptionalHeader32Fields) == offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory));
static_assert(FieldOffset(kOptionalHeader32Fields, "Subsystem") == offsetof(IMAGE_OPTIONAL_HEADER32, Subsystem));

// PE32+: no BaseOfData; ImageBase and the stack and heap sizes in 64 bits.
inline constexpr StructField kOptionalHeader64Fields[] = {
    {"Magic", 2},
    {"MajorLinkerVersion", 1},
    {"MinorLinkerVersion", 1},
    {"SizeOfCode", 4},
    {"SizeOfInitializedData", 4},
    {"SizeOfUninitializedData", 4},
    {"AddressOfEntryPoint", 4},
    {"BaseOfCode", 4},
    {"ImageBase", 8, header_fields::kAddress},
    {"SectionAlignment", 4},
    {"FileAlignment", 4},
    {"MajorOperatingSystemVersion", 2},
    {"MinorOperatingSystemVersion", 2},
    {"MajorImageVersion", 2},
    {"MinorImageVersion", 2},
    {"MajorSubsystemVersion", 2},
    {"MinorSubsystemVersion", 2},
    {"Win32VersionValue", 4},
    {"SizeOfImage", 4},
    {"SizeOfHeaders", 4},
    {"CheckSum", 4},
    {"Subsystem", 2},
    {"DllCharacteristics", 2},
    {"SizeOfStackReserve", 8},
    {"SizeOfStackCommit", 8},
    {"SizeOfHeapReserve", 8},
    {"SizeOfHeapCommit", 8},
    {"LoaderFlags", 4},
    {"NumberOfRvaAndSizes", 4},
};
// Here the 8-byte fields bring the fixed part to 112 bytes.
static_assert(StructSize(kOptionalHeader64Fields) == offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory));
// SizeOfStackReserve is checked by position at 72, where the 8-byte sizes begin. A width slip
// before it would move that offset.
static_assert(FieldOffset(kOptionalHeader64Fields, "SizeOfStackReserve") ==
              offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfStackReserve));

// The optional header's table for the layout Optional.
template <typename Optional>
constexpr std::span<const StructField> OptionalHeaderFields() {
    // Only the type's size chooses the table. Any type as large as IMAGE_OPTIONAL_HEADER64 gets
    // the PE32+ table, and every other type gets the PE32 table.
    if constexpr (sizeof(Optional) == sizeof(IMAGE_OPTIONAL_HEADER64))
        return kOptionalHeader64Fields;
    else
        return kOptionalHeader32Fields;
}

// Name is 8 bytes of text with no terminator guaranteed. The whole entry is 40 bytes.
inline constexpr StructField kSectionHeaderFields[] = {
    {"Name", 8, header_fields::kText},
    {"VirtualSize", 4},
    {"VirtualAddress", 4},
    {"SizeOfRawData", 4},
    {"PointerToRawData", 4},
    {"PointerToRelocations", 4},
    {"PointerToLinenumbers", 4},
    {"NumberOfRelocations", 2},
    {"NumberOfLinenumbers", 2},
    {"Characteristics", 4},
};
static_assert(StructSize(kSectionHeaderFields) == sizeof(IMAGE_SECTION_HEADER));

// The widths are 4+4+2+2 plus seven 4-byte fields, which is 40 bytes.
inline constexpr StructField kExportDirectoryFields[] = {
    {"Characteristics", 4},   {"TimeDateStamp", 4},      {"MajorVersion", 2},
    {"MinorVersion", 2},      {"Name", 4},               {"Base", 4},
    {"NumberOfFunctions", 4}, {"NumberOfNames", 4},      {"AddressOfFunctions", 4},
    {"AddressOfNames", 4},    {"AddressOfNameOrdinals", 4},
};
static_assert(StructSize(kExportDirectoryFields) == sizeof(IMAGE_EXPORT_DIRECTORY));

// Five 4-byte fields, 20 bytes.
inline constexpr StructField kImportDescriptorFields[] = {
    {"OriginalFirstThunk", 4}, {"TimeDateStamp", 4}, {"ForwarderChain", 4}, {"Name", 4}, {"FirstThunk", 4},
};
static_assert(StructSize(kImportDescriptorFields) == sizeof(IMAGE_IMPORT_DESCRIPTOR));

// The fields of a header held whole in memory, with their values.
template <typename Header>
std::vector<FieldValue> HeaderFieldValues(std::span<const StructField> fields, const Header& header) {
    // ReadFields takes a 32-bit length, so the header's size must fit in one.
    static_assert(sizeof(Header) <= UINT32_MAX);
    // The fields are read from the header's own bytes, and its size bounds the reads.
    return ReadFields(fields, reinterpret_cast<const uint8_t*>(&header), static_cast<uint32_t>(sizeof header));
}

}  // namespace tabrix
