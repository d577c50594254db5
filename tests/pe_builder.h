// Builds small PE32 images in memory, byte for byte, for the tests, the
// bundled sample and the fuzz seeds; helpers damage them afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
};

struct ImportedModule {
    std::string name;
    std::vector<ImportedFunction> functions;
};

class PeBuilder {
public:
    PeBuilder();

    // A typical DOS header, PE32 file and optional headers for an i386 DLL.
    IMAGE_DOS_HEADER dos{};
    IMAGE_FILE_HEADER fileHeader{};
    IMAGE_OPTIONAL_HEADER32 optional{};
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

    // An export directory and its arrays, packed from sectionRva on in the
    // order directory, functions, names, ordinals, module name, names; the
    // ordinals are 0, 1, 2, ... Sets data directory 0.
    void AddExports(uint32_t sectionRva, const std::string& moduleName,
                    const std::vector<ExportedFunction>& functions);
    // An import directory with lookup and address arrays and hint/name
    // entries, packed from sectionRva on. Sets data directory 1.
    void AddImports(uint32_t sectionRva, const std::vector<ImportedModule>& modules);

    Bytes Build() const;

    static constexpr uint32_t kHeadersSize = 0x400;
    static constexpr uint32_t kFileAlignment = 0x200;
};

// Small damage helpers.
void SetU8(Bytes& image, size_t offset, uint8_t value);
void SetU16(Bytes& image, size_t offset, uint16_t value);
void SetU32(Bytes& image, size_t offset, uint32_t value);
void Truncate(Bytes& image, size_t size);

// The bundled sample image: code, exports (Alpha, Beta in sample.dll) and
// imports (KERNEL32.dll by name, WS2_32.dll by ordinal); also the richest
// fuzz seed. The builder, for variants of it.
PeBuilder SampleBuilder();
Bytes BuildSampleImage();

}  // namespace tabrix::testing
