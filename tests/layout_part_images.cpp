/*
 * Builds the PE images that the file-layout part tests read. One is a sample with two
 * base-relocation blocks. Another is a PE32+ sample with a three-entry exception table. A third is
 * a sample whose two added sections take long names through a COFF string table. LayoutPartCases
 * copies the built bytes and patches fields in place, such as block sizes, directory entries,
 * section header fields and symbol-table fields, to make each damaged shape. It finds these fields
 * through the section headers and file header of the built image. The tests fetch the cases by
 * name, so the names here and there must match.
 */
#include "tests/layout_part_images.h"

#include <cstring>

namespace tabrix::testing {

namespace {
// The count of symbol records written ahead of the string table. LongNamedStringTable skips
// IMAGE_SIZEOF_SYMBOL (18) bytes per record, 36 in all, so both must use this one count.
constexpr size_t kSymbolRecords = 2;

// Writes one base-relocation block at rva: the page RVA, then SizeOfBlock as 8 plus 2 per entry,
// then the 16-bit entries. Five entries give 18 (0x12), which is why the second block sits at
// kRelocRva + 0x12. An empty list gives a bare 8-byte header.
void PutBlock(PeBuilder& builder, uint32_t rva, uint32_t page, const std::vector<uint16_t>& entries) {
    builder.PutU32(rva, page);
    builder.PutU32(rva + 4, static_cast<uint32_t>(8 + 2 * entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) builder.PutU16(rva + 8 + 2 * static_cast<uint32_t>(i), entries[i]);
}

// A section header's field, by section index, in a built image.
size_t Field(int section, size_t offset) { return PeBuilder::SectionHeaderAt(section) + offset; }
}  // namespace

PeBuilder RelocatedBuilder() {
    PeBuilder builder = SampleBuilder();
    builder.AddSection(".reloc", kRelocRva, 0x42000040);
    // The top four bits of each entry are its type and the low twelve its page offset. So 0x3010
    // is HIGHLOW at 0x010, 0xA008 is DIR64 at 0x008, and 0x0000 is the ABSOLUTE pad.
    PutBlock(builder, kRelocRva, 0x1000, {0x3010, 0x3014, 0x3018, 0x301C, 0x0000});
    PutBlock(builder, kSecondBlockRva, 0x2000, {0x3A04, 0xA008});
    // The directory covers exactly the two blocks, 18 + 12 = 30 bytes. The damaged cases push a
    // block past this end or move the directory.
    builder.DataDirectories()[IMAGE_DIRECTORY_ENTRY_BASERELOC] = {kRelocRva, 0x12 + 0x0C};
    return builder;
}

PeBuilder PdataBuilder(uint32_t extraBytes) {
    PeBuilder builder = SampleBuilder(ImageLayout::Pe32Plus);
    builder.AddSection(".pdata", kPdataRva, 0x40000040);
    // Each row is one RUNTIME_FUNCTION: begin RVA, end RVA, unwind-info RVA. The last two rows
    // share the unwind info at 0x5008.
    const uint32_t entries[3][3] = {{0x1000, 0x1010, 0x5000}, {0x1010, 0x1020, 0x5008}, {0x1020, 0x1030, 0x5008}};
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t f = 0; f < 3; ++f) builder.PutU32(kPdataRva + 12 * i + 4 * f, entries[i][f]);
    // Three 12-byte entries make 36 bytes. extraBytes adds a tail: 5 gives the Size 41 whose
    // leftover 5 bytes the exception test expects to see noted.
    builder.DataDirectories()[IMAGE_DIRECTORY_ENTRY_EXCEPTION] = {kPdataRva, 36 + extraBytes};
    return builder;
}

Bytes LongNamedImage() {
    PeBuilder builder = SampleBuilder();
    TestSection& spread = builder.AddSection("/4", 0x4000, 0x42000040);
    // The cast wraps at 256, so the 512 bytes are 0..255 twice.
    for (int i = 0; i < 512; ++i) spread.data.push_back(static_cast<uint8_t>(i));
    TestSection& halves = builder.AddSection("/16", 0x5000, 0x42000040);
    halves.data.assign(256, 'A');
    halves.data.resize(512, 'B');
    // The first Build only measures the image, so the symbol table can start at its end. The image
    // is then built again with the pointer and the count filled in.
    uint32_t end = static_cast<uint32_t>(builder.Build().size());
    builder.fileHeader.PointerToSymbolTable = end;
    builder.fileHeader.NumberOfSymbols = kSymbolRecords;
    Bytes image = builder.Build();
    // Both symbol records stay zero. They only fill the space that LongNamedStringTable counts
    // past.
    image.resize(image.size() + IMAGE_SIZEOF_SYMBOL * kSymbolRecords, 0);
    // The table: its size (counting itself), then the names at 4 and 16.
    const char names[] = "\0\0\0\0.debug_info\0.zdebug_long_section_name";
    Bytes table(names, names + sizeof names);  // with the last name's NUL
    // The four-byte placeholder gets the table's own length, 4 + 12 + 26 = 42. So ".debug_info"
    // starts at 4 and ".zdebug_long_section_name" at 16.
    SetU32(table, 0, static_cast<uint32_t>(table.size()));
    image.insert(image.end(), table.begin(), table.end());
    return image;
}

size_t LongNamedStringTable(const Bytes& image) {
    // PointerToSymbolTable sits 8 bytes into the file header. The string table follows the
    // kSymbolRecords symbol records.
    return U32At(image, PeBuilder::kFileHeaderAt + 8) + IMAGE_SIZEOF_SYMBOL * kSymbolRecords;
}

std::vector<CorpusFile> LayoutPartCases() {
    using enum LoadStep;
    std::vector<CorpusFile> cases;
    const Bytes relocated = RelocatedBuilder().Build();
    const size_t relocAt = U32At(relocated, Field(3, 20));  // .reloc's PointerToRawData
    // The section's raw data maps RVA offsets one to one, so the second block's file offset is the
    // .reloc offset plus 0x12. Its SizeOfBlock lies 4 bytes further on.
    const size_t secondBlock = relocAt + (kSecondBlockRva - kRelocRva);

    Bytes zeroBlock = relocated;  // a walk that does not move on would never end
    SetU32(zeroBlock, secondBlock + 4, 0);
    cases.push_back({"relocations-zero-size-block.dll", zeroBlock, None});
    Bytes smallBlock = relocated;
    SetU32(smallBlock, secondBlock + 4, 6);
    cases.push_back({"relocations-block-below-8.dll", smallBlock, None});
    Bytes pastDirectory = relocated;
    // 0x100 claims 256 bytes, while only 12 of the 30-byte directory remain.
    SetU32(pastDirectory, secondBlock + 4, 0x100);
    cases.push_back({"relocations-block-past-directory.dll", pastDirectory, None});
    Bytes huge = relocated;  // blocks of zeros up to 4 GiB: the first ends the walk
    // 96 is where the data directories start in a PE32 optional header. Each entry is 8 bytes, RVA
    // then Size, so + 4 selects the Size.
    SetU32(huge, OptionalHeaderOffset(huge, 96 + 8 * IMAGE_DIRECTORY_ENTRY_BASERELOC + 4), 0xFFFFFFFFu);
    cases.push_back({"relocations-directory-4gb.dll", huge, None});
    Bytes outside = relocated;
    // Moves the directory's RVA to 0xF00000, inside no section, so no block is read and the part
    // itself carries the mark.
    SetU32(outside, OptionalHeaderOffset(outside, 96 + 8 * IMAGE_DIRECTORY_ENTRY_BASERELOC), 0x00F00000);
    cases.push_back({"relocations-outside-sections.dll", outside, None});
    Bytes cut = relocated;
    // Keeps the second block's 8-byte header and its first 2-byte entry; the second entry is lost.
    Truncate(cut, secondBlock + 10);
    cases.push_back({"relocations-cut-in-block.dll", cut, None});
    // Empty 8-byte blocks, 256 KiB of them: more blocks than a report holds.
    PeBuilder manyBlocks = RelocatedBuilder();
    // Steps of 8 write 32768 empty blocks over the whole 256 KiB, overwriting the two original
    // blocks. The last block is for page 0x1000 + 0x40000 - 8.
    for (uint32_t at = 0; at < (256u << 10); at += 8) PutBlock(manyBlocks, kRelocRva + at, 0x1000 + at, {});
    manyBlocks.DataDirectories()[IMAGE_DIRECTORY_ENTRY_BASERELOC] = {kRelocRva, 256u << 10};
    cases.push_back({"relocations-many-blocks.dll", manyBlocks.Build(), None});

    // The third field is the corpus's expected failing load step. These two PE32+ cases carry
    // ExportDirectory, and every other case carries None.
    cases.push_back({"pe32plus-pdata-size-not-multiple-of-12.dll", PdataBuilder(5).Build(), ExportDirectory});
    // A Size of 0x7FFFFFF0 reaches far past the .pdata bytes, so reading stops where the file
    // ends, after 42 entries in the test.
    Bytes pdataCut = PdataBuilder(0x7FFFFFF0u).Build();
    cases.push_back({"pe32plus-pdata-huge-size.dll", pdataCut, ExportDirectory});
    Bytes pdataPe32 = RelocatedBuilder().Build();  // an i386 image with an exception directory
    // Points the exception directory at the .reloc bytes, with a Size of three entries, in a
    // machine type that is not x64.
    SetU32(pdataPe32, OptionalHeaderOffset(pdataPe32, 96 + 8 * IMAGE_DIRECTORY_ENTRY_EXCEPTION), kRelocRva);
    SetU32(pdataPe32, OptionalHeaderOffset(pdataPe32, 96 + 8 * IMAGE_DIRECTORY_ENTRY_EXCEPTION + 4), 36);
    cases.push_back({"pdata-i386.dll", pdataPe32, None});

    const Bytes named = LongNamedImage();
    const size_t table = LongNamedStringTable(named);
    Bytes pastFile = named;
    // Overwrites all 8 name bytes of "/4", leaving no NUL. The name now gives string-table offset
    // 9999999, beyond the file.
    std::memcpy(pastFile.data() + Field(3, 0), "/9999999", 8);
    cases.push_back({"long-name-past-file.dll", pastFile, None});
    Bytes noNul = named;
    noNul.pop_back();  // the last name loses its NUL and runs to the end of the file
    cases.push_back({"long-name-without-nul.dll", noNul, None});
    Bytes tablePast = named;
    // The symbol table's start plus 0xFFFFFFFF records of 18 bytes lies far beyond any file.
    SetU32(tablePast, PeBuilder::kFileHeaderAt + 8, 0xFFFFFFF0u);
    SetU32(tablePast, PeBuilder::kFileHeaderAt + 12, 0xFFFFFFFFu);
    cases.push_back({"string-table-past-file.dll", tablePast, None});
    Bytes hugeTable = named;
    // Overwrites the string table's length field, which sits at the table's first byte.
    SetU32(hugeTable, table, 0xFFFFFFFFu);
    cases.push_back({"string-table-size-4gb.dll", hugeTable, None});
    Bytes rawPast = named;  // the last section's raw data runs 0x300 bytes past the end
    // Cutting here also drops the symbol records and the string table that followed the raw data.
    Truncate(rawPast, U32At(rawPast, Field(4, 20)) + 0x100);
    cases.push_back({"raw-data-past-file.dll", rawPast, None});
    Bytes overlapping = named;  // "/16" over "/4" and the headers
    // Field 20 is PointerToRawData and field 16 is SizeOfRawData. So "/16" now starts at 0x200 and
    // claims 0x1000 bytes.
    SetU32(overlapping, Field(4, 20), 0x200);
    SetU32(overlapping, Field(4, 16), 0x1000);
    cases.push_back({"raw-data-overlapping.dll", overlapping, None});
    Bytes certificates = named;  // a certificate table past the end of the file
    // For the security directory the first field is a file offset, not an RVA; 0xFFFFFF00 lies
    // past this file.
    SetU32(certificates, OptionalHeaderOffset(certificates, 96 + 8 * IMAGE_DIRECTORY_ENTRY_SECURITY), 0xFFFFFF00u);
    SetU32(certificates, OptionalHeaderOffset(certificates, 96 + 8 * IMAGE_DIRECTORY_ENTRY_SECURITY + 4), 0x1000);
    cases.push_back({"certificates-past-file.dll", certificates, None});
    return cases;
}

}  // namespace tabrix::testing
