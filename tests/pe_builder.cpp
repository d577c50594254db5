/*
 * Builds small PE images in memory for the tests, then reads or patches their bytes. A PeBuilder
 * starts with typical DOS, file and optional headers for the layout it is given. AddSection
 * registers sections, and the Put helpers write data into whichever section holds an RVA, so a
 * section must be added before anything is put at its addresses. AddExports and AddImports lay out
 * whole directories with those helpers and record them in the chosen header's data directory.
 * Build works on copies, packs the headers, section table and raw data into one byte vector, and
 * can be called again. The free functions read, write and locate little-endian fields in built
 * images, and SampleBuilder makes the three-section sample image.
 */
#include "tests/pe_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tabrix::testing {

namespace {
// Rounds up to a multiple of alignment; for example AlignUp(0x309B, 2) = 0x309C and AlignUp(0x30,
// 0x200) = 0x200. Alignment must be nonzero, and sums past 2^32 wrap.
uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// The fields both layouts share, with their typical values.
template <typename OptionalHeader>
void SetTypicalOptionalHeader(OptionalHeader& optional) {
    // Magic and ImageBase are left to the caller, and so is PE32's BaseOfData, because they differ
    // between the two layouts.
    optional.MajorLinkerVersion = 8;
    optional.AddressOfEntryPoint = 0x1000;
    optional.BaseOfCode = 0x1000;
    optional.SectionAlignment = 0x1000;
    optional.FileAlignment = PeBuilder::kFileAlignment;
    optional.MajorOperatingSystemVersion = 4;
    optional.MajorSubsystemVersion = 4;
    // SizeOfHeaders stays at the builder's minimum even when Build has to push raw data further
    // out to make room for a long section table.
    optional.SizeOfHeaders = PeBuilder::kHeadersSize;
    optional.Subsystem = 2;
    // 0x0140 sets the relocatable bit (0x40) and the DEP-compatible bit (0x100).
    optional.DllCharacteristics = 0x0140;
    optional.SizeOfStackReserve = 0x100000;
    optional.SizeOfStackCommit = 0x1000;
    optional.SizeOfHeapReserve = 0x100000;
    optional.SizeOfHeapCommit = 0x1000;
    optional.NumberOfRvaAndSizes = 16;
}
}  // namespace

PeBuilder::PeBuilder(ImageLayout imageLayout) : layout(imageLayout) {
    // 0x5A4D is the MZ signature; e_lfanew is where Build writes the PE signature.
    dos.e_magic = 0x5A4D;
    dos.e_cblp = 0x90;
    dos.e_cp = 3;
    dos.e_cparhdr = 4;
    dos.e_maxalloc = 0xFFFF;
    dos.e_sp = 0xB8;
    dos.e_lfarlc = 0x40;
    dos.e_lfanew = kDefaultLfanew;

    fileHeader.TimeDateStamp = 0x4A5BC60F;
    // Only the chosen layout's header is filled, and Build copies only that one into the image, so
    // values set on the other header are never written.
    if (layout == ImageLayout::Pe32Plus) {
        // 0x8664 is x64 and 0x14C is i386. SizeOfOptionalHeader is the size of the whole struct:
        // 240 here and 224 in the PE32 branch.
        fileHeader.Machine = 0x8664;
        fileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER64);
        // 0x2022 marks an executable, large-address-aware DLL; 0x2102 below marks an executable
        // 32-bit-machine DLL.
        fileHeader.Characteristics = 0x2022;
        optional64.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
        optional64.ImageBase = 0x180000000;
        SetTypicalOptionalHeader(optional64);
    } else {
        fileHeader.Machine = 0x14C;
        fileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER32);
        fileHeader.Characteristics = 0x2102;
        optional.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
        optional.BaseOfData = 0x2000;
        optional.ImageBase = 0x10000000;
        SetTypicalOptionalHeader(optional);
    }
}

// Returns the array by reference, so AddExports and AddImports write straight into the header that
// Build copies for this layout.
IMAGE_DATA_DIRECTORY (&PeBuilder::DataDirectories())[IMAGE_NUMBEROF_DIRECTORY_ENTRIES] {
    return layout == ImageLayout::Pe32Plus ? optional64.DataDirectory : optional.DataDirectory;
}

// The table goes right after the full optional header struct. fileHeader.SizeOfOptionalHeader is
// not consulted, so a test that changes that field moves where readers look without moving the
// table.
uint32_t PeBuilder::SectionTableOffset() const {
    size_t optionalSize =
        layout == ImageLayout::Pe32Plus ? sizeof(IMAGE_OPTIONAL_HEADER64) : sizeof(IMAGE_OPTIONAL_HEADER32);
    return static_cast<uint32_t>(static_cast<uint32_t>(dos.e_lfanew) + kOptionalHeaderFromSignature + optionalSize);
}

// The returned reference points into a vector, so it is only good until the next AddSection may
// reallocate it; callers fill data through it right away.
TestSection& PeBuilder::AddSection(const std::string& name, uint32_t virtualAddress, uint32_t characteristics) {
    TestSection section;
    section.name = name;
    section.virtualAddress = virtualAddress;
    section.characteristics = characteristics;
    sections.push_back(section);
    return sections.back();
}

void PeBuilder::Put(uint32_t rva, const Bytes& bytes) {
    TestSection* target = nullptr;
    for (TestSection& section : sections) {
        // Picks the section with the highest start not above rva. With sections at 0x1000, 0x2000
        // and 0x3000, an RVA of 0x2040 lands at offset 0x40 of the second. The section's end is
        // not checked.
        if (section.virtualAddress <= rva && (!target || section.virtualAddress > target->virtualAddress))
            target = &section;
    }
    // An RVA below every section, or a builder with no sections, has nowhere to go.
    if (!target) throw std::logic_error("no section holds the RVA");
    size_t at = rva - target->virtualAddress;
    // Growing zero-fills any gap, so writes can come in any order and the data size ends at the
    // furthest byte written.
    if (target->data.size() < at + bytes.size()) target->data.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), target->data.begin() + static_cast<std::ptrdiff_t>(at));
}

void PeBuilder::PutU16(uint32_t rva, uint16_t value) { Put(rva, AsBytes(value)); }
void PeBuilder::PutU32(uint32_t rva, uint32_t value) { Put(rva, AsBytes(value)); }

// Keeps only ThunkSize() bytes of the value, so with 4-byte thunks anything above bit 31 is
// dropped.
void PeBuilder::PutThunk(uint32_t rva, uint64_t value) {
    Bytes bytes = AsBytes(value);
    bytes.resize(ThunkSize());  // little-endian: the low bytes come first
    Put(rva, bytes);
}

void PeBuilder::PutString(uint32_t rva, const std::string& text) {
    Bytes bytes(text.begin(), text.end());
    // The NUL is stored, so the next string must start past it.
    bytes.push_back(0);
    Put(rva, bytes);
}

// Lays out, from sectionRva: the 40-byte directory, the function RVAs, the name RVAs, the 16-bit
// name ordinals, the module name, then each function name. For the sample's two exports these fall
// at 0x2028, 0x2030, 0x2038 and 0x203C, with Alpha at 0x2047 and Beta at 0x204D, ending at 0x2052.
void PeBuilder::AddExports(uint32_t sectionRva, const std::string& moduleName,
                           const std::vector<ExportedFunction>& functions) {
    uint32_t count = static_cast<uint32_t>(functions.size());
    IMAGE_EXPORT_DIRECTORY directory{};
    directory.TimeDateStamp = 0x4A5BC60F;
    directory.Base = 1;
    directory.NumberOfFunctions = count;
    directory.NumberOfNames = count;
    directory.AddressOfFunctions = sectionRva + sizeof directory;
    directory.AddressOfNames = directory.AddressOfFunctions + 4 * count;
    directory.AddressOfNameOrdinals = directory.AddressOfNames + 4 * count;
    directory.Name = directory.AddressOfNameOrdinals + 2 * count;

    uint32_t nameRva = directory.Name + static_cast<uint32_t>(moduleName.size()) + 1;
    for (uint32_t i = 0; i < count; ++i) {
        PutU32(directory.AddressOfFunctions + 4 * i, functions[i].rva);
        PutU32(directory.AddressOfNames + 4 * i, nameRva);
        // Name ordinals are the unbiased indexes 0, 1, ... while Base is 1. Names keep the order
        // they were given and are not sorted.
        PutU16(directory.AddressOfNameOrdinals + 2 * i, static_cast<uint16_t>(i));
        PutString(nameRva, functions[i].name);
        nameRva += static_cast<uint32_t>(functions[i].name.size()) + 1;
    }
    PutString(directory.Name, moduleName);
    Put(sectionRva, AsBytes(directory));
    // The size runs from the directory to the end of the last function name, so it covers every
    // array and string; in the sample it is 0x52.
    DataDirectories()[IMAGE_DIRECTORY_ENTRY_EXPORT] = {sectionRva, nameRva - sectionRva};
}

// Every thunk array holds one entry per function plus a zero terminator. For the PE32+ sample:
// address arrays at 0x3000 and 0x3018, descriptors at 0x3028, lookup arrays at 0x3064 and 0x307C,
// hint/name entries from 0x308C, and module names at 0x30A4 and 0x30B2.
void PeBuilder::AddImports(uint32_t sectionRva, const std::vector<ImportedModule>& modules) {
    // Address arrays first, then the descriptors, the lookup arrays, the
    // hint/name entries and the module names.
    const uint32_t thunkSize = ThunkSize();
    // The ordinal flag is the top bit of the thunk width: bit 63 for 8-byte thunks, bit 31 for
    // 4-byte ones.
    const uint64_t ordinalFlag = layout == ImageLayout::Pe32Plus ? IMAGE_ORDINAL_FLAG64 : IMAGE_ORDINAL_FLAG32;
    uint32_t cursor = sectionRva;
    std::vector<uint32_t> addressArrays, lookupArrays;
    for (const ImportedModule& module : modules) {
        addressArrays.push_back(cursor);
        cursor += thunkSize * static_cast<uint32_t>(module.functions.size() + 1);
    }
    uint32_t descriptors = cursor;
    // Each descriptor takes 20 bytes, and the extra slot is the zero descriptor that ends the
    // table.
    cursor += 20 * static_cast<uint32_t>(modules.size() + 1);
    for (const ImportedModule& module : modules) {
        lookupArrays.push_back(cursor);
        cursor += thunkSize * static_cast<uint32_t>(module.functions.size() + 1);
    }
    // The directory size ends here, so it spans the descriptors and the lookup arrays but not the
    // names: 0x308C - 0x3028 = 0x64 in the PE32+ sample.
    uint32_t descriptorsEnd = cursor;
    for (size_t m = 0; m < modules.size(); ++m) {
        const ImportedModule& module = modules[m];
        for (size_t f = 0; f < module.functions.size(); ++f) {
            const ImportedFunction& function = module.functions[f];
            uint64_t thunk;
            if (function.name.empty()) {
                // An empty name means import by ordinal; a named function's thunk is the RVA of
                // its hint/name entry.
                thunk = ordinalFlag | function.ordinal;
            } else {
                thunk = cursor;
                PutU16(cursor, function.hint);
                PutString(cursor + 2, function.name);
                // Each entry is a 16-bit hint, the name and its NUL, rounded to an even RVA.
                // GetTickCount at 0x308C takes 15 bytes, so the next entry starts at 0x309C.
                cursor = AlignUp(cursor + 2 + static_cast<uint32_t>(function.name.size()) + 1, 2);
            }
            // The lookup and address arrays get identical thunks.
            PutThunk(lookupArrays[m] + thunkSize * static_cast<uint32_t>(f), thunk);
            PutThunk(addressArrays[m] + thunkSize * static_cast<uint32_t>(f), thunk);
        }
        PutThunk(lookupArrays[m] + thunkSize * static_cast<uint32_t>(module.functions.size()), 0);
        PutThunk(addressArrays[m] + thunkSize * static_cast<uint32_t>(module.functions.size()), 0);
    }
    for (size_t m = 0; m < modules.size(); ++m) {
        IMAGE_IMPORT_DESCRIPTOR descriptor{};
        descriptor.OriginalFirstThunk = lookupArrays[m];
        // Module names start after all the hint/name entries, so this pass has to wait until
        // cursor has moved past them.
        descriptor.Name = cursor;
        descriptor.FirstThunk = addressArrays[m];
        Put(descriptors + 20 * static_cast<uint32_t>(m), AsBytes(descriptor));
        PutString(cursor, modules[m].name);
        cursor = AlignUp(cursor + static_cast<uint32_t>(modules[m].name.size()) + 1, 2);
    }
    // The all-zero descriptor after the last module ends the descriptor table.
    Put(descriptors + 20 * static_cast<uint32_t>(modules.size()), Bytes(20, 0));
    DataDirectories()[IMAGE_DIRECTORY_ENTRY_IMPORT] = {descriptors, descriptorsEnd - descriptors};
}

Bytes PeBuilder::Build() const {
    size_t lfanew = static_cast<uint32_t>(dos.e_lfanew);
    uint32_t tableEnd =
        SectionTableOffset() + static_cast<uint32_t>(sections.size() * sizeof(IMAGE_SECTION_HEADER));
    // Headers take at least kHeadersSize and grow in file-alignment steps if the section table
    // runs past that; each section's raw data then follows in AddSection order.
    uint32_t headersSize = std::max(kHeadersSize, AlignUp(tableEnd, kFileAlignment));

    IMAGE_FILE_HEADER file = fileHeader;
    // A non-negative numberOfSectionsOverride changes only the count in the file header; the table
    // and raw data still hold every section.
    file.NumberOfSections = static_cast<uint16_t>(
        numberOfSectionsOverride >= 0 ? numberOfSectionsOverride : static_cast<int>(sections.size()));
    IMAGE_OPTIONAL_HEADER32 header = optional;
    IMAGE_OPTIONAL_HEADER64 header64 = optional64;

    std::vector<IMAGE_SECTION_HEADER> table;
    uint32_t rawOffset = headersSize;
    uint32_t imageEnd = headersSize;
    for (const TestSection& section : sections) {
        IMAGE_SECTION_HEADER entry{};
        // Names longer than 8 bytes are cut, and an 8-byte name fills the field with no NUL.
        std::memcpy(entry.Name, section.name.data(), std::min<size_t>(section.name.size(), 8));
        uint32_t size = static_cast<uint32_t>(section.data.size());
        // VirtualSize falls back to the data size when none is set.
        entry.Misc = section.virtualSize ? section.virtualSize : size;
        entry.VirtualAddress = section.virtualAddress;
        entry.SizeOfRawData = AlignUp(size, kFileAlignment);
        // A section with no data takes no file space and gets PointerToRawData 0.
        entry.PointerToRawData = entry.SizeOfRawData ? rawOffset : 0;
        entry.Characteristics = section.characteristics;
        rawOffset += entry.SizeOfRawData;
        // The image end uses a fixed 0x1000 step. In the PE32+ sample, .idata's data ends at
        // 0x30BD, which rounds up to 0x4000.
        imageEnd = std::max(imageEnd, AlignUp(section.virtualAddress + entry.Misc, 0x1000));
        table.push_back(entry);
    }
    // SizeOfImage is filled only when left at 0, so a test that sets it keeps its own value.
    if (header.SizeOfImage == 0) header.SizeOfImage = imageEnd;
    if (header64.SizeOfImage == 0) header64.SizeOfImage = imageEnd;

    // The buffer ends with the last section's aligned raw data; with no section data it is just
    // the header area.
    Bytes image(rawOffset, 0);
    std::memcpy(image.data(), &dos, sizeof dos);
    const char signature[4] = {'P', 'E', 0, 0};
    std::memcpy(image.data() + lfanew, signature, 4);
    std::memcpy(image.data() + lfanew + kFileHeaderFromSignature, &file, sizeof file);
    if (layout == ImageLayout::Pe32Plus)
        std::memcpy(image.data() + lfanew + kOptionalHeaderFromSignature, &header64, sizeof header64);
    else
        std::memcpy(image.data() + lfanew + kOptionalHeaderFromSignature, &header, sizeof header);
    if (!table.empty()) std::memcpy(image.data() + SectionTableOffset(), table.data(), table.size() * sizeof table[0]);
    for (size_t i = 0; i < sections.size(); ++i) {
        if (!sections[i].data.empty())
            std::memcpy(image.data() + table[i].PointerToRawData, sections[i].data.data(), sections[i].data.size());
    }
    return image;
}

// Reads little-endian through at(), so an offset past the end throws std::out_of_range instead of
// reading outside the image.
uint16_t U16At(const Bytes& image, size_t offset) {
    return static_cast<uint16_t>(image.at(offset) | image.at(offset + 1) << 8);
}

uint32_t U32At(const Bytes& image, size_t offset) {
    return static_cast<uint32_t>(U16At(image, offset)) | static_cast<uint32_t>(U16At(image, offset + 2)) << 16;
}

size_t FileOffsetOfRva(const Bytes& image, uint32_t rva) {
    // Offset 60 is e_lfanew in the DOS header.
    size_t lfanew = U32At(image, 60);
    // The section table follows the optional header, whatever its layout.
    size_t table = lfanew + kOptionalHeaderFromSignature + U16At(image, lfanew + kFileHeaderFromSignature + 16);
    // In each entry, VirtualAddress is at 12, SizeOfRawData at 16 and PointerToRawData at 20.
    // Writing rva - va < size avoids overflowing va + size, and the match is tested against the
    // raw size, not the virtual size.
    for (int i = 0; i < U16At(image, lfanew + kFileHeaderFromSignature + 2); ++i) {
        size_t entry = table + sizeof(IMAGE_SECTION_HEADER) * static_cast<size_t>(i);
        uint32_t va = U32At(image, entry + 12);
        uint32_t size = U32At(image, entry + 16);
        if (va <= rva && rva - va < size) return U32At(image, entry + 20) + (rva - va);
    }
    // Returns 0 when no section's raw data holds the RVA.
    return 0;
}

// at() makes a write past the end throw rather than grow the image.
void SetU8(Bytes& image, size_t offset, uint8_t value) { image.at(offset) = value; }

void SetU16(Bytes& image, size_t offset, uint16_t value) {
    SetU8(image, offset, static_cast<uint8_t>(value));
    SetU8(image, offset + 1, static_cast<uint8_t>(value >> 8));
}

void SetU32(Bytes& image, size_t offset, uint32_t value) {
    SetU16(image, offset, static_cast<uint16_t>(value));
    SetU16(image, offset + 2, static_cast<uint16_t>(value >> 16));
}

// Only shortens; a size past the end leaves the image as it is.
void Truncate(Bytes& image, size_t size) { image.resize(std::min(image.size(), size)); }

// Writes the low byte first and drops the bits above 16.
void AppendU16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void AppendU32(Bytes& out, uint32_t value) {
    AppendU16(out, value & 0xFFFF);
    AppendU16(out, value >> 16);
}

// Three sections at 0x1000, 0x2000 and 0x3000, with the exports in the second and the imports in
// the third. The exported RVAs 0x1010 and 0x1020 lie inside .text's 0x30 bytes.
PeBuilder SampleBuilder(ImageLayout layout) {
    PeBuilder builder(layout);
    TestSection& text = builder.AddSection(".text", 0x1000, 0x60000020);
    text.data.assign(0x30, 0xC3);  // ret
    builder.AddSection(".rdata", 0x2000, 0x40000040);
    builder.AddExports(0x2000, "sample.dll", {{"Alpha", 0x1010}, {"Beta", 0x1020}});
    builder.AddSection(".idata", 0x3000, 0xC0000040);
    // Two imports by name from one module, and one by ordinal 0x17 (marked by the empty name) from
    // another.
    builder.AddImports(0x3000, {{"KERNEL32.dll", {{"GetTickCount"}, {"Sleep"}}},
                                {"WS2_32.dll", {{"", 0x17}}}});
    return builder;
}

// Uses SampleBuilder's default layout argument.
Bytes BuildSampleImage() { return SampleBuilder().Build(); }

}  // namespace tabrix::testing
