// The optional header's fields, one table for both layouts: PE32's
// IMAGE_OPTIONAL_HEADER32 and PE32+'s IMAGE_OPTIONAL_HEADER64 have the same
// fields under the same names, but for BaseOfData, which PE32+ lacks, and
// ImageBase and the stack and heap sizes, which it holds in 64 bits.
#include <type_traits>

#include "report/header_fields.h"

namespace tabrix {

namespace {

// True only for the PE32 layout. The BaseOfData row carries it as its last initializer, so a
// printer can tell that the row is not part of the PE32+ layout, as the optional header part does
// through inLayout.
template <typename Optional>
constexpr bool kHasBaseOfData = std::is_same_v<Optional, IMAGE_OPTIONAL_HEADER32>;

// if constexpr keeps h.BaseOfData out of the PE32+ instantiation, because IMAGE_OPTIONAL_HEADER64
// has no such member and a plain if would not compile. That instantiation returns 0 instead.
template <typename Optional>
uint64_t BaseOfDataOf(const Optional& h) {
    if constexpr (kHasBaseOfData<Optional>)
        return h.BaseOfData;
    else
        return 0;
}

// One array per layout, built from the same rows. Each lambda widens its field to uint64_t, so
// byte-sized linker versions, 32-bit sizes and a 64-bit ImageBase all pass through one HeaderField
// type. The rows run from Magic to CheckSum. Subsystem and DllCharacteristics come between this
// table and the tail and are printed apart with their remark tables.
template <typename Optional>
const HeaderField<Optional> kOptionalLead[] = {
    {"Magic", "Magic", [](const Optional& h) -> uint64_t { return h.Magic; }, MagicRemark},
    {"MajorLinkerVersion", "Major Linker Version", [](const Optional& h) -> uint64_t { return h.MajorLinkerVersion; }},
    {"MinorLinkerVersion", "Minor Linker Version", [](const Optional& h) -> uint64_t { return h.MinorLinkerVersion; }},
    {"SizeOfCode", "Size Of Code", [](const Optional& h) -> uint64_t { return h.SizeOfCode; }},
    {"SizeOfInitializedData", "Size Of Initialized Data",
     [](const Optional& h) -> uint64_t { return h.SizeOfInitializedData; }},
    {"SizeOfUninitializedData", "Size Of Uninitialized Data",
     [](const Optional& h) -> uint64_t { return h.SizeOfUninitializedData; }},
    {"AddressOfEntryPoint", "Address Of Entry Point",
     [](const Optional& h) -> uint64_t { return h.AddressOfEntryPoint; }, nullptr, EntryPointAddress<Optional>},
    {"BaseOfCode", "Base Of Code", [](const Optional& h) -> uint64_t { return h.BaseOfCode; }},
    {"BaseOfData", "Base Of Data", BaseOfDataOf<Optional>, nullptr, nullptr, kHasBaseOfData<Optional>},
    {"ImageBase", "Image Base", [](const Optional& h) -> uint64_t { return h.ImageBase; }},
    {"SectionAlignment", "Section Alignment", [](const Optional& h) -> uint64_t { return h.SectionAlignment; }},
    {"FileAlignment", "File Alignment", [](const Optional& h) -> uint64_t { return h.FileAlignment; }},
    {"MajorOperatingSystemVersion", "Major Operating System Version",
     [](const Optional& h) -> uint64_t { return h.MajorOperatingSystemVersion; }},
    {"MinorOperatingSystemVersion", "Minor Operating System Version",
     [](const Optional& h) -> uint64_t { return h.MinorOperatingSystemVersion; }},
    {"MajorImageVersion", "Major Image Version", [](const Optional& h) -> uint64_t { return h.MajorImageVersion; }},
    {"MinorImageVersion", "Minor Image Version", [](const Optional& h) -> uint64_t { return h.MinorImageVersion; }},
    {"MajorSubsystemVersion", "Major Subsystem Version",
     [](const Optional& h) -> uint64_t { return h.MajorSubsystemVersion; }},
    {"MinorSubsystemVersion", "Minor Subsystem Version",
     [](const Optional& h) -> uint64_t { return h.MinorSubsystemVersion; }},
    {"Win32VersionValue", "Win32 Version Value", [](const Optional& h) -> uint64_t { return h.Win32VersionValue; }},
    {"SizeOfImage", "Size Of Image", [](const Optional& h) -> uint64_t { return h.SizeOfImage; }},
    {"SizeOfHeaders", "SizeOfHeaders", [](const Optional& h) -> uint64_t { return h.SizeOfHeaders; }},
    {"CheckSum", "CheckSum", [](const Optional& h) -> uint64_t { return h.CheckSum; }},
};

// The fields after DllCharacteristics. The four stack and heap sizes are 32-bit in PE32 and 64-bit
// in PE32+, and the same lambdas read both widths.
template <typename Optional>
const HeaderField<Optional> kOptionalTail[] = {
    {"SizeOfStackReserve", "SizeOfStackReserve", [](const Optional& h) -> uint64_t { return h.SizeOfStackReserve; }},
    {"SizeOfStackCommit", "SizeOfStackCommit", [](const Optional& h) -> uint64_t { return h.SizeOfStackCommit; }},
    {"SizeOfHeapReserve", "SizeOfHeapReserve", [](const Optional& h) -> uint64_t { return h.SizeOfHeapReserve; }},
    {"SizeOfHeapCommit", "SizeOfHeapCommit", [](const Optional& h) -> uint64_t { return h.SizeOfHeapCommit; }},
    {"LoaderFlags", "LoaderFlags", [](const Optional& h) -> uint64_t { return h.LoaderFlags; }},
    {"NumberOfRvaAndSizes", "NumberOfRvaAndSizes", [](const Optional& h) -> uint64_t { return h.NumberOfRvaAndSizes; }},
};

}  // namespace

// Returns a view of the static array, so the span stays valid for the program's life. Because
// these templates are defined only in this file, they link only for the two layouts instantiated
// below.
template <typename Optional>
std::span<const HeaderField<Optional>> OptionalHeaderLeadFields() {
    return kOptionalLead<Optional>;
}

template <typename Optional>
std::span<const HeaderField<Optional>> OptionalHeaderTailFields() {
    return kOptionalTail<Optional>;
}

// PE32 example: ImageBase 0x400000 and AddressOfEntryPoint 0x1000 give 0x401000. ImageBase
// 0xFFFF0000 with AddressOfEntryPoint 0x20000 wraps to 0x10000 instead of reaching 0x100010000.
template <typename Optional>
uint64_t EntryPointAddress(const Optional& optional) {
    // The entry point's address at the preferred base. The sum is taken in
    // ImageBase's width and wraps on purpose: modulo 2^32 in PE32, like
    // every RVA sum in the record, and modulo 2^64 in PE32+.
    decltype(optional.ImageBase) address = optional.AddressOfEntryPoint + optional.ImageBase;
    // Widened to uint64_t only after the wrap, so a PE32 result never exceeds 0xFFFFFFFF.
    return address;
}

// Explicit instantiations for the two layouts. The templates are defined only in this file, so
// these lines emit the code other files call, and any other Optional type would fail to link.
template std::span<const HeaderField<IMAGE_OPTIONAL_HEADER32>> OptionalHeaderLeadFields();
template std::span<const HeaderField<IMAGE_OPTIONAL_HEADER64>> OptionalHeaderLeadFields();
template std::span<const HeaderField<IMAGE_OPTIONAL_HEADER32>> OptionalHeaderTailFields();
template std::span<const HeaderField<IMAGE_OPTIONAL_HEADER64>> OptionalHeaderTailFields();
// Instantiated for both layouts so that callers outside this file can link against it.
template uint64_t EntryPointAddress(const IMAGE_OPTIONAL_HEADER32&);
template uint64_t EntryPointAddress(const IMAGE_OPTIONAL_HEADER64&);

}  // namespace tabrix
