/*
 * Labels and value remarks shown beside the fields of the DOS, file, optional and section headers,
 * the export directory and the import descriptor, keyed by each structure's field name. Each
 * FieldLabel pairs a name with a label and, for some fields, a function that turns the value into
 * a remark; static_asserts check every name against the structures' field lists while compiling.
 * PrintHeaderField looks up a FieldValue's field and passes key, value, remark and label to the
 * PartPrinter; FieldLabelOf returns the label alone, and both fall back to the field's own name.
 */
#include "report/header_fields.h"

#include "image/header_fields.h"
#include "report/part_printer.h"

namespace tabrix {

namespace {

// Every stamp gets the same remark; the value is not looked at.
std::string_view TimeDateStampRemark(uint64_t) { return "Seconds elapsed since January 1, 1970, 12:00:00 AM."; }

// Only the three listed Magic values get a remark; any other, such as 0x10C, gets an empty one.
std::string_view MagicRemark(uint64_t magic) {
    switch (magic) {
        case 0x107:
            return "This file is a ROM image";
        case 0x10B:
            return "This file is a 32 bit executable image";
        case 0x20B:
            return "This file is a 64 bit executable image";
        default:
            return {};
    }
}

// Zero reads as the null descriptor; any other value, such as 0x2040, as an RVA.
std::string_view OriginalFirstThunkRemark(uint64_t value) {
    return value == 0 ? "Null import Descriptor" : "RVA to original unbound Import Address Table";
}

// The second half says where a bound import's real stamp is kept.
std::string_view ImportTimeDateStampRemark(uint64_t stamp) {
    // 0 is unbound, exactly 0xFFFFFFFF is the new binding, and any other stamp, such as
    // 0x4A5B0000, is an old-style bound stamp.
    if (stamp == 0) return "Not bound";
    if (stamp == 0xFFFFFFFFu) return "Bound and read DateTime stamp in the Bound Import Table (New BIND)";
    return "Date/Time stamp of DLL bound to (Old BIND)";
}

// Only exactly 0xFFFFFFFF means no chain; 0, like any other value, reads as a chain.
std::string_view ForwarderChainRemark(uint64_t value) {
    return value == 0xFFFFFFFFu ? "No forward chain" : "Forward chain is there";
}

// Like FirstThunkRemark below, the same text for every value.
std::string_view ModuleNameRemark(uint64_t) { return "RVA to name of the module"; }
std::string_view FirstThunkRemark(uint64_t) { return "RVA to IAT(if bound this IAT has actual addresses)"; }

// Keyed by field names; e_res and e_res2 share the label "Reserved words".
constexpr FieldLabel kDosHeader[] = {
    {"e_magic", "Magic number"},
    {"e_cblp", "Bytes on last page of file"},
    {"e_cp", "Pages in file"},
    {"e_crlc", "Relocations"},
    {"e_cparhdr", "Size of header in paragraphs"},
    {"e_minalloc", "Minimum extra paragraphs needed"},
    {"e_maxalloc", "Maximum extra paragraphs needed"},
    {"e_ss", "Initial (relative) SS value"},
    {"e_sp", "Initial SP value"},
    {"e_csum", "CheckSum"},
    {"e_ip", "Initial IP value"},
    {"e_cs", "Initial (relative) CS value"},
    {"e_lfarlc", "File address of relocation table"},
    {"e_ovno", "Overlay number"},
    {"e_res", "Reserved words"},
    {"e_oemid", "OEM identifier"},
    {"e_oeminfo", "OEM information"},
    {"e_res2", "Reserved words"},
    {"e_lfanew", "File address of new exe header"},
};

// Only TimeDateStamp has a label here; the file header's other fields print under their own names.
constexpr FieldLabel kFileHeader[] = {
    {"TimeDateStamp", "TimeDateStamp", TimeDateStampRemark},
};

// Checked against the 32-bit optional header's fields; fields after SizeOfImage have no label and
// print under their own names.
constexpr FieldLabel kOptionalHeader[] = {
    {"Magic", "Magic", MagicRemark},
    {"MajorLinkerVersion", "Major Linker Version"},
    {"MinorLinkerVersion", "Minor Linker Version"},
    {"SizeOfCode", "Size Of Code"},
    {"SizeOfInitializedData", "Size Of Initialized Data"},
    {"SizeOfUninitializedData", "Size Of Uninitialized Data"},
    {"AddressOfEntryPoint", "Address Of Entry Point"},
    {"BaseOfCode", "Base Of Code"},
    {"BaseOfData", "Base Of Data"},
    {"ImageBase", "Image Base"},
    {"SectionAlignment", "Section Alignment"},
    {"FileAlignment", "File Alignment"},
    {"MajorOperatingSystemVersion", "Major Operating System Version"},
    {"MinorOperatingSystemVersion", "Minor Operating System Version"},
    {"MajorImageVersion", "Major Image Version"},
    {"MinorImageVersion", "Minor Image Version"},
    {"MajorSubsystemVersion", "Major Subsystem Version"},
    {"MinorSubsystemVersion", "Minor Subsystem Version"},
    {"Win32VersionValue", "Win32 Version Value"},
    {"SizeOfImage", "Size Of Image"},
};

// Characteristics has no label, so it shows as its own name.
constexpr FieldLabel kSectionHeader[] = {
    {"Name", "Section Name"},
    {"VirtualSize", "Virtual Size"},
    {"VirtualAddress", "Virtual Address"},
    {"SizeOfRawData", "Size Of Raw Data"},
    {"PointerToRawData", "Pointer To RawData"},
    {"PointerToRelocations", "Pointer To Relocations"},
    {"PointerToLinenumbers", "Pointer To Linenumbers"},
    {"NumberOfRelocations", "Number Of Relocations"},
    {"NumberOfLinenumbers", "Number Of Linenumbers"},
};

// Eight labels; fields without one print under their own names.
constexpr FieldLabel kExportDirectory[] = {
    {"TimeDateStamp", "Time Date Stamp"},
    {"MajorVersion", "Major Version"},
    {"MinorVersion", "Minor Version"},
    {"NumberOfFunctions", "Number Of Functions"},
    {"NumberOfNames", "Number Of Names"},
    {"AddressOfFunctions", "Address Of Functions"},
    {"AddressOfNames", "Address Of Names"},
    {"AddressOfNameOrdinals", "Address Of Name Ordinal"},
};

constexpr FieldLabel kImportDescriptor[] = {
    {"OriginalFirstThunk", "Original First Thunk", OriginalFirstThunkRemark},
    {"TimeDateStamp", "Time Date Stamp", ImportTimeDateStampRemark},
    {"ForwarderChain", "Forwarder Chain", ForwarderChainRemark},
    {"Name", "Name", ModuleNameRemark},
    {"FirstThunk", "First Thunk", FirstThunkRemark},
};

// Every label names a field of its structure: a misspelt name would show
// that field under its own name, silently.
constexpr bool NamesFields(std::span<const FieldLabel> labels, std::span<const StructField> fields) {
    // A name FieldOffset does not find comes back as StructSize(fields), an offset no field starts
    // at, so that value marks a misspelling.
    for (const FieldLabel& label : labels)
        if (FieldOffset(fields, label.name) == StructSize(fields)) return false;
    return true;
}
// Evaluated while compiling: a bad name stops the build.
static_assert(NamesFields(kDosHeader, kDosHeaderFields));
static_assert(NamesFields(kFileHeader, kFileHeaderFields));
static_assert(NamesFields(kOptionalHeader, kOptionalHeader32Fields));
static_assert(NamesFields(kSectionHeader, kSectionHeaderFields));
static_assert(NamesFields(kExportDirectory, kExportDirectoryFields));
static_assert(NamesFields(kImportDescriptor, kImportDescriptorFields));

// Linear search for the first label whose name matches exactly; nullptr when none does.
const FieldLabel* FindFieldLabel(std::span<const FieldLabel> labels, std::string_view name) {
    for (const FieldLabel& label : labels)
        if (label.name == name) return &label;
    return nullptr;
}

}  // namespace

const std::span<const FieldLabel> kDosHeaderLabels(kDosHeader);
const std::span<const FieldLabel> kFileHeaderLabels(kFileHeader);
const std::span<const FieldLabel> kOptionalHeaderLabels(kOptionalHeader);
const std::span<const FieldLabel> kSectionHeaderLabels(kSectionHeader);
const std::span<const FieldLabel> kExportDirectoryLabels(kExportDirectory);
const std::span<const FieldLabel> kImportDescriptorLabels(kImportDescriptor);

// Falls back to the name itself: a field with no label, such as a section's Characteristics, is
// labelled "Characteristics".
std::string_view FieldLabelOf(std::span<const FieldLabel> labels, std::string_view name) {
    const FieldLabel* label = FindFieldLabel(labels, name);
    return label ? label->label : name;
}

// The key is always the structure's field name; a label only changes the text shown, and the
// remark is computed only when the label has a remark function.
void PrintHeaderField(PartPrinter& printer, const FieldValue& field, std::span<const FieldLabel> labels) {
    const FieldLabel* label = FindFieldLabel(labels, field.field->name);
    std::string_view remark = label && label->remark ? label->remark(field.value) : std::string_view();
    printer.Hex(field.field->name, field.value, remark, label ? label->label : field.field->name);
}

}  // namespace tabrix
