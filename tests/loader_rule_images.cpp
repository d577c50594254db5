/*
 * Builds the loader-rule corpus images, either by patching one or two header fields of an existing
 * sample image or by assembling a new image with PeBuilder. Field positions come from offsetof on
 * the Windows header structs and are passed through OptionalHeaderOffset or added to PeBuilder's
 * fixed header positions. LoaderRuleImages runs each builder and pairs the image with its corpus
 * name and the expected load step None.
 */
#include "tests/loader_rule_images.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "tests/layout_part_images.h"
#include "tests/loader_images.h"
#include "tests/resource_images.h"

namespace tabrix::testing {

namespace {
constexpr size_t kNumberOfRvaAndSizes = offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes);
constexpr size_t kSizeOfOptionalHeader = offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader);

// Each data directory entry is 8 bytes, VirtualAddress then Size, so the Size of entry n sits at
// DataDirectory + 8n + 4; for the resource entry, 2, that is DataDirectory + 20.
size_t DirectorySizeField(const Bytes& image, int entry) {
    return OptionalHeaderOffset(image, offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) + 8 * entry + 4);
}

// NumberOfRvaAndSizes 0 and SizeOfOptionalHeader 96: read as the loader
// reads it, the section table starts where the data directories would,
// and a copy of the table stands there.
Bytes OptionalHeaderOf96(Bytes image) {
    SetU32(image, OptionalHeaderOffset(image, kNumberOfRvaAndSizes), 0);
    // 96 equals offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory), so the declared header ends
    // right before its first directory.
    SetU16(image, PeBuilder::kFileHeaderAt + kSizeOfOptionalHeader, 96);
    // NumberOfSections, read little-endian from bytes 2 and 3 of the file header.
    const uint16_t sections = static_cast<uint16_t>(image[PeBuilder::kFileHeaderAt + 2] |
                                                    image[PeBuilder::kFileHeaderAt + 3] << 8);
    // memmove rather than memcpy, because the destination lies before the original table and the
    // two ranges may overlap.
    std::memmove(image.data() + PeBuilder::kOptionalHeaderAt + 96, image.data() + PeBuilder::kSectionTableAt,
                 sizeof(IMAGE_SECTION_HEADER) * sections);
    return image;
}

// A block of one page: a HIGHADJ with its parameter, a HIGHLOW, and a
// HIGHADJ whose parameter the block does not hold.
Bytes HighAdjImage() {
    PeBuilder builder = SampleBuilder();
    builder.AddSection(".reloc", kRelocRva, 0x42000040);
    // 0x4010 is type 4 (HIGHADJ) at page offset 0x010 and 0x1234 fills its parameter slot; 0x3020
    // is a HIGHLOW at 0x020; the final 0x4030 is a HIGHADJ with nothing after it.
    const uint16_t entries[] = {0x4010, 0x1234, 0x3020, 0x4030};
    builder.PutU32(kRelocRva, 0x1000);
    // The block size is the 8-byte header plus four 2-byte entries: 16.
    builder.PutU32(kRelocRva + 4, 8 + sizeof entries);
    for (uint32_t i = 0; i < std::size(entries); ++i) builder.PutU16(kRelocRva + 8 + 2 * i, entries[i]);
    builder.DataDirectories()[IMAGE_DIRECTORY_ENTRY_BASERELOC] = {kRelocRva, 8 + sizeof entries};
    return builder.Build();
}

// The sample and 197 more sections, 200 in all; the base relocations lie
// in the 150th, past the record's 96 entries.
constexpr int kLongTableSections = 200;
constexpr int kRelocationSection = 150;
Bytes LongSectionTable() {
    PeBuilder builder = SampleBuilder();
    const int first = static_cast<int>(builder.sections.size());
    for (int i = first; i < kLongTableSections; ++i) {
        // Sections lie one page apart from 0x10000, so section i + 1 starts at 0x10000 + 0x1000 *
        // i.
        uint32_t rva = 0x10000 + 0x1000 * static_cast<uint32_t>(i);
        TestSection& section = builder.AddSection(i + 1 == kRelocationSection ? ".reloc" : "s" + std::to_string(i + 1),
                                                  rva, 0x40000040);
        section.data.assign(16, static_cast<uint8_t>(i));
    }
    // The same formula for section 150: 0x10000 + 0x1000 * 149 = 0xA5000.
    const uint32_t relocRva = 0x10000 + 0x1000 * (kRelocationSection - 1);
    builder.PutU32(relocRva, 0x1000);
    // An 8-byte header and two HIGHLOW entries, at page offsets 0x10 and 0x14, make 12 bytes.
    builder.PutU32(relocRva + 4, 12);
    builder.PutU16(relocRva + 8, 0x3010);
    builder.PutU16(relocRva + 10, 0x3014);
    builder.DataDirectories()[IMAGE_DIRECTORY_ENTRY_BASERELOC] = {relocRva, 12};
    return builder.Build();
}
}  // namespace

std::vector<CorpusFile> LoaderRuleImages() {
    using enum LoadStep;
    Bytes sizeZero = ResourceSampleImage();
    // Only the resource directory's Size becomes 0; its RVA stays as built.
    SetU32(sizeZero, DirectorySizeField(sizeZero, IMAGE_DIRECTORY_ENTRY_RESOURCE), 0);
    Bytes noDirectories = ResourceSampleImage();
    SetU32(noDirectories, OptionalHeaderOffset(noDirectories, kNumberOfRvaAndSizes), 0);
    Bytes twoDirectories = BuildLoaderImage(ImageLayout::Pe32);
    // Two counted entries in a PE32 loader image, so the TLS, load config, bound, IAT-adjacent and
    // delay directories lie past the count.
    SetU32(twoDirectories, OptionalHeaderOffset(twoDirectories, kNumberOfRvaAndSizes), 2);
    return {
        {"rule-resources-size-0.dll", sizeZero, None},
        {"rule-rva-and-sizes-0.dll", noDirectories, None},
        {"rule-rva-and-sizes-0-header-96.dll", OptionalHeaderOf96(ResourceSampleImage()), None},
        {"rule-rva-and-sizes-2.dll", twoDirectories, None},
        {"rule-relocations-highadj.dll", HighAdjImage(), None},
        {"rule-sections-200.dll", LongSectionTable(), None},
    };
}

}  // namespace tabrix::testing
