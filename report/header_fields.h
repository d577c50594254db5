// The header fields both reports show, each named once: the format's name
// (the key of the JSON report), the text report's row label, how the value
// is read from the record and, where the text gives one, its remark. The
// parts walk these tables once and print each field through the part
// printer, so text and JSON cannot list different fields or values.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "image/pe_structs.h"

namespace tabrix {

template <typename Header>
struct HeaderField {
    std::string_view key;    // the format's name for the field
    std::string_view label;  // the words the text report shows
    uint64_t (*value)(const Header&);  // 64-bit for PE32+'s wide fields
    // The remark the text shows beside the value; "" for none. nullptr
    // when the field never has one.
    std::string_view (*remark)(uint32_t value) = nullptr;
    // What the text shows in the value column, where that is not the
    // field itself; nullptr when it is.
    uint64_t (*shown)(const Header&) = nullptr;
    // False for a field the header's layout lacks (BaseOfData in PE32+):
    // neither report shows it.
    bool inLayout = true;

    std::string_view RemarkFor(uint64_t v) const {
        return remark ? remark(static_cast<uint32_t>(v)) : std::string_view();
    }
    uint64_t Shown(const Header& h) const { return shown ? shown(h) : value(h); }
};

// FILE HEADER rows 2 to 6: Machine, named by MachineRemarks, comes before
// them, Characteristics and its flag remarks after them.
extern const std::span<const HeaderField<IMAGE_FILE_HEADER>> kFileHeaderFields;

// OPTIONAL HEADER rows from Magic to CheckSum, for the optional header in
// either layout (IMAGE_OPTIONAL_HEADER32 or IMAGE_OPTIONAL_HEADER64). The
// text shows AddressOfEntryPoint as its address at the preferred base
// (EntryPointAddress); the JSON report gives the field itself.
template <typename Optional>
std::span<const HeaderField<Optional>> OptionalHeaderLeadFields();
// The rows from SizeOfStackReserve to LoaderFlags, after Subsystem and
// DllCharacteristics; NumberOfRvaAndSizes ends the list.
template <typename Optional>
std::span<const HeaderField<Optional>> OptionalHeaderTailFields();
// AddressOfEntryPoint + ImageBase, modulo 2^32 in PE32 and 2^64 in PE32+.
template <typename Optional>
uint64_t EntryPointAddress(const Optional& optional);

// The eight rows of a section header block, before its Characteristics.
extern const std::span<const HeaderField<IMAGE_SECTION_HEADER>> kSectionHeaderFields;

// The export directory's eleven fields.
extern const std::span<const HeaderField<IMAGE_EXPORT_DIRECTORY>> kExportDirectoryFields;

// An import descriptor's five fields, each with its remark.
extern const std::span<const HeaderField<IMAGE_IMPORT_DESCRIPTOR>> kImportDescriptorFields;

// The DOS header's words as the text lists them: one row per field, the
// two reserved arrays as one row each.
struct DosHeaderField {
    std::string_view key;
    std::string_view label;
    int count;               // words in the field: 1, or the array's length
    uint32_t (*word)(const IMAGE_DOS_HEADER&, int index);
};
extern const std::span<const DosHeaderField> kDosHeaderFields;

// The remark of the optional header's Magic.
std::string_view MagicRemark(uint32_t magic);

}  // namespace tabrix
