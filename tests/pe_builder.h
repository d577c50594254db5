// Builds small PE32 and PE32+ images in memory, byte for byte, for the
// tests, the bundled sample and the fuzz seeds; helpers damage them
// afterwards.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "image/pe_structs.h"

namespace tabrix::testing {

using Bytes = std::vector<uint8_t>;

struct TestSection {
    std::string name;  // up to 8 bytes, padded with NUL
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;  // 0: the size of data
    uint32_t characteristics = 0x40000040;
    Bytes data;  // raw data; SizeOfRawData is its size rounded to 0x200
};

struct ExportedFunction {
    std::string name;
    uint32_t rva;
};

struct ImportedFunction {
    std::string name;      // empty: by ordinal
    uint16_t ordinal = 0;  // used when name is empty
    uint16_t hint = 0;     // before the name, when there is one
};

struct ImportedModule {
    std::string name;
    std::vector<ImportedFunction> functions;
};

// Where a built image's headers lie, counted from its PE signature at
// e_lfanew: the file header, the optional header, then the section table.
constexpr size_t kFileHeaderFromSignature = 4;
constexpr size_t kOptionalHeaderFromSignature = kFileHeaderFromSignature + sizeof(IMAGE_FILE_HEADER);
constexpr size_t kSectionTableFromSignature = kOptionalHeaderFromSignature + sizeof(IMAGE_OPTIONAL_HEADER32);

// The file offset of section-table entry index in a built image whose
// signature lies at lfanew.
constexpr size_t SectionHeaderOffset(size_t lfanew, int index) {
    return lfanew + kSectionTableFromSignature + sizeof(IMAGE_SECTION_HEADER) * static_cast<size_t>(index);
}

class PeBuilder {
public:
    // A typical DOS header, file and optional headers for an i386 DLL in
    // the PE32 layout, or for an x86_64 DLL in the PE32+ layout.
    explicit PeBuilder(ImageLayout layout = ImageLayout::Pe32);

    const ImageLayout layout;
    IMAGE_DOS_HEADER dos{};
    IMAGE_FILE_HEADER fileHeader{};
    IMAGE_OPTIONAL_HEADER32 optional{};    // written in the PE32 layout
    IMAGE_OPTIONAL_HEADER64 optional64{};  // written in the PE32+ layout
    std::vector<TestSection> sections;
    // When set, NumberOfSections is written as this instead of the count.
    int numberOfSectionsOverride = -1;

    TestSection& AddSection(const std::string& name, uint32_t virtualAddress, uint32_t characteristics);
    // Places bytes at an RVA inside the section that starts at or below it,
    // growing its data as needed.
    void Put(uint32_t rva, const Bytes& bytes);
    void PutU16(uint32_t rva, uint16_t value);
    void PutU32(uint32_t rva, uint32_t value);
    void PutString(uint32_t rva, const std::string& text);  // with its NUL
    // An import thunk: 4 bytes wide in PE32, 8 in PE32+.
    void PutThunk(uint32_t rva, uint64_t value);
    uint32_t ThunkSize() const { return layout == ImageLayout::Pe32Plus ? 8 : 4; }
    // The optional header's data directories in the builder's layout.
    IMAGE_DATA_DIRECTORY (&DataDirectories())[IMAGE_NUMBEROF_DIRECTORY_ENTRIES];
    // Where the section table starts: right behind the layout's optional
    // header, whatever SizeOfOptionalHeader says.
    uint32_t SectionTableOffset() const;

    // An export directory and its arrays, packed from sectionRva on in the
    // order directory, functions, names, ordinals, module name, names; the
    // ordinals are 0, 1, 2, ... Sets data directory 0.
    void AddExports(uint32_t sectionRva, const std::string& moduleName,
                    const std::vector<ExportedFunction>& functions);
    // An import directory with lookup and address arrays and hint/name
    // entries, packed from sectionRva on, its thunks as wide as the
    // layout's. Sets data directory 1.
    void AddImports(uint32_t sectionRva, const std::vector<ImportedModule>& modules);

    Bytes Build() const;

    static constexpr uint32_t kHeadersSize = 0x400;
    // The headers' offsets in an image built with the default e_lfanew.
    static constexpr uint32_t kDefaultLfanew = 0x80;
    static constexpr size_t kFileHeaderAt = kDefaultLfanew + kFileHeaderFromSignature;
    static constexpr size_t kOptionalHeaderAt = kDefaultLfanew + kOptionalHeaderFromSignature;
    static constexpr size_t kSectionTableAt = kDefaultLfanew + kSectionTableFromSignature;
    static constexpr size_t SectionHeaderAt(int index) { return SectionHeaderOffset(kDefaultLfanew, index); }
    static constexpr uint32_t kFileAlignment = 0x200;
};

// A value's bytes as they lie in memory: little-endian structures.
template <typename T>
Bytes AsBytes(const T& value) {
    Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// Reading a built image back: little-endian values, and the file offset of
// an RVA through its section table, in either layout (0 when no section
// holds it).
uint16_t U16At(const Bytes& image, size_t offset);
uint32_t U32At(const Bytes& image, size_t offset);
size_t FileOffsetOfRva(const Bytes& image, uint32_t rva);

// Small damage helpers.
void SetU8(Bytes& image, size_t offset, uint8_t value);
void SetU16(Bytes& image, size_t offset, uint16_t value);
void SetU32(Bytes& image, size_t offset, uint32_t value);
void Truncate(Bytes& image, size_t size);
// Little-endian values appended, for structures built byte by byte.
void AppendU16(Bytes& out, uint32_t value);
void AppendU32(Bytes& out, uint32_t value);

// The bundled sample image: code, exports (Alpha, Beta in sample.dll) and
// imports (KERNEL32.dll by name, WS2_32.dll by ordinal); also the richest
// fuzz seed. The builder, for variants of it; in the PE32+ layout, the
// same image built for x86_64.
PeBuilder SampleBuilder(ImageLayout layout = ImageLayout::Pe32);
Bytes BuildSampleImage();

}  // namespace tabrix::testing
