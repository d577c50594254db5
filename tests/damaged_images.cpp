/*
 * Builds the damaged PE images that the corpus tests and fuzzers read. Each one starts from the
 * sample image (BuildSampleImage or SampleBuilder) and changes a few header fields, section
 * entries or tail bytes. The byte-level helpers find fields through e_lfanew at offset 60 and the
 * PE32 optional header layout, so each edit lands where the loader will look for it. DamagedCorpus
 * collects every truncation of the sample, the shapes built here, and the hostile, resource,
 * loader, provenance, layout, symbol and signature cases. It pairs each with the load step
 * expected to fail, or None. FuzzSeeds takes a smaller selection, at sizes a fuzzer can work with.
 */
#include "tests/damaged_images.h"

#include "tests/hostile_images.h"
#include "tests/resource_images.h"
#include "tests/loader_images.h"
#include "tests/provenance_images.h"
#include "tests/signature_images.h"
#include "tests/test_support.h"
#include "tests/layout_part_images.h"
#include "tests/loader_rule_images.h"
#include "tests/symbol_images.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

namespace tabrix::testing {

namespace {
constexpr uint32_t kTailRva = 0x4000;  // behind the sample's three sections
// NumberOfSections follows the 2-byte Machine field of the file header, so it sits 2 bytes into
// the file header.
constexpr size_t kNumberOfSectionsField = kFileHeaderFromSignature + 2;

// e_lfanew is the DOS header's last field, at offset 60. Every header offset below is derived from
// it, so an image with a rewritten e_lfanew moves all of them.
size_t Lfanew(const Bytes& image) { return U32At(image, 60); }

uint16_t SectionCount(const Bytes& image) {
    size_t at = Lfanew(image) + kNumberOfSectionsField;
    // Little-endian 16-bit read. vector::at throws std::out_of_range instead of reading past the
    // end when e_lfanew points outside the image.
    return static_cast<uint16_t>(image.at(at) | image.at(at + 1) << 8);
}

// Appends an entry to the section table (which has room behind the
// sample's three) and counts it in NumberOfSections.
void AppendSectionEntry(Bytes& image, const char* name, uint32_t va, uint32_t size, uint32_t pointer) {
    // The current count is also the index of the first unused entry, so the new entry goes right
    // behind the last counted one.
    int index = SectionCount(image);
    IMAGE_SECTION_HEADER entry{};
    // Longer names are cut to the 8-byte field. A name of exactly 8 bytes gets no NUL, as the
    // section header format allows.
    std::memcpy(entry.Name, name, std::min<size_t>(std::strlen(name), 8));
    // Virtual and raw sizes are equal, so the section maps exactly the bytes at `pointer`.
    entry.Misc = size;
    entry.VirtualAddress = va;
    entry.SizeOfRawData = size;
    entry.PointerToRawData = pointer;
    // Same characteristics as every section this file adds through the builder.
    entry.Characteristics = 0x40000040;
    // Overwrites table bytes in place and never grows the image, so the table needs room for one
    // more entry behind the counted ones.
    std::memcpy(image.data() + SectionEntryOffset(image, index), &entry, sizeof entry);
    // The count is raised only after the entry is written. Each call appends one entry, so two
    // calls give indexes n and n+1.
    SetU16(image, Lfanew(image) + kNumberOfSectionsField, static_cast<uint16_t>(index + 1));
}

// Copies bytes [offset, offset + size) of the image.
Bytes Slice(const Bytes& image, size_t offset, size_t size) {
    return Bytes(image.begin() + static_cast<std::ptrdiff_t>(offset),
                 image.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

// A sample builder with one more section at kTailRva holding tailData;
// `cut` ends the file right behind tailData.
Unterminated WithTail(const std::string& name, PeBuilder builder, const Bytes& tailData) {
    builder.AddSection(".tail", kTailRva, 0x40000040).data = tailData;
    // padded is the builder's full output, including whatever it places behind tailData.
    Unterminated result{name, builder.Build(), {}, {}};
    result.cut = result.padded;
    // Ends the file at the last tail byte. A walk that finds no terminator in the tail meets end
    // of file, where `padded` would let it read on into the builder's following bytes.
    Truncate(result.cut, FileOffsetOfRva(result.padded, kTailRva) + tailData.size());
    return result;
}

// No NUL is appended, which is what keeps the tail strings unterminated.
Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// RVA of the sample's first import descriptor and of KERNEL32's lookup array.
uint32_t SampleImportDirectoryRva(const Bytes& sample) {
    // Data directories start 96 bytes into a PE32 optional header and are 8 bytes each. Entry 1
    // (the import directory) has its VirtualAddress at 96 + 8.
    return U32At(sample, OptionalHeaderOffset(sample, 96 + 8));
}
}  // namespace


size_t SectionEntryOffset(const Bytes& image, int index, size_t fieldOffset) {
    // Field offsets used in this file are 16 for SizeOfRawData and 20 for PointerToRawData.
    return SectionHeaderOffset(Lfanew(image), index) + fieldOffset;
}

size_t OptionalHeaderOffset(const Bytes& image, size_t fieldOffset) {
    // fieldOffset counts from the start of the optional header. Offset 96 is the export
    // directory's RVA in the PE32 layout.
    return Lfanew(image) + kOptionalHeaderFromSignature + fieldOffset;
}

size_t SampleExportDirectoryOffset(const Bytes& image) {
    // Maps the export directory RVA through the sample's section table. The result is where the
    // last byte the load needs ends, once the directory's size is added.
    return FileOffsetOfRva(image, U32At(image, OptionalHeaderOffset(image, 96)));
}

// Ends ascend in load order, so the first end above `length` names the step whose bytes the cut
// removes. Example: lengths 0–63 fall short of the 64-byte DOS header and give DosHeader. The
// length lfanew + 4 + 20 is past the signature and file header but short of the optional header,
// so it gives OptionalHeader.
LoadStep TruncatedSampleFailsAt(size_t length) {
    const Bytes sample = BuildSampleImage();
    const size_t lfanew = Lfanew(sample);
    // Where each step's bytes end, in load order; the sample has three sections.
    const struct {
        size_t end;
        LoadStep step;
    } kStepEnds[] = {
        {sizeof(IMAGE_DOS_HEADER), LoadStep::DosHeader},
        {lfanew + kFileHeaderFromSignature, LoadStep::Signature},
        {lfanew + kOptionalHeaderFromSignature, LoadStep::FileHeader},
        {SectionHeaderOffset(lfanew, 0), LoadStep::OptionalHeader},
        {SectionHeaderOffset(lfanew, 3), LoadStep::SectionHeaders},
        {SampleExportDirectoryOffset(sample) + sizeof(IMAGE_EXPORT_DIRECTORY), LoadStep::ExportDirectory},
    };
    for (const auto& step : kStepEnds)
        if (length < step.end) return step.step;
    // Any length reaching the export directory's end loads. The truncation test stops its loop at
    // the first such length.
    return LoadStep::None;
}

Bytes SampleWithSectionTable(int entries, uint16_t count) {
    PeBuilder builder = SampleBuilder();
    // Starts after the sample's existing sections, so entries counts the whole table. Names run
    // .s3, .s4, … and fit the 8-byte field.
    for (int i = static_cast<int>(builder.sections.size()); i < entries; ++i) {
        char name[9];
        std::snprintf(name, sizeof name, ".s%d", i);
        // Index 96 is the 97th entry. It maps RVA 0x2000, where the sample's export directory
        // lies, and fills it with 0xEE bytes that would change the export table if read.
        if (i == 96) {
            // Beyond the record's room: if anything walked it, the export
            // directory would come from these bytes.
            builder.AddSection(name, 0x2000, 0x40000040).data.assign(0x200, 0xEE);
        } else {
            // Each remaining section gets its own 0x1000-aligned RVA from 0x10000 up, clear of the
            // sample's sections and of each other.
            builder.AddSection(name, 0x10000 + 0x1000 * static_cast<uint32_t>(i), 0x40000040);
        }
    }
    // NumberOfSections is written independently of the entries present. For example, (3, 0xFFFF)
    // claims 65535 entries with only three built.
    builder.numberOfSectionsOverride = count;
    return builder.Build();
}

Bytes SampleWithLfanew(uint32_t lfanew) {
    Bytes image = BuildSampleImage();
    // Only the pointer changes; the headers stay at their built offsets, so the loader reads
    // whatever lies at the new one.
    SetU32(image, 60, lfanew);
    return image;
}

Bytes SampleWithExportRva(uint32_t rva) {
    Bytes image = BuildSampleImage();
    // An RVA of 0 is how the tests model an image without an export directory.
    SetU32(image, OptionalHeaderOffset(image, 96), rva);
    return image;
}

Bytes OverlappingSections() {
    Bytes image = BuildSampleImage();
    // Entry 1's PointerToRawData (field 20) and SizeOfRawData (field 16). This is the section
    // holding the export directory at RVA 0x2000.
    uint32_t rdataPointer = U32At(image, SectionEntryOffset(image, 1, 20));
    uint32_t rdataSize = U32At(image, SectionEntryOffset(image, 1, 16));
    Bytes copy = Slice(image, rdataPointer, rdataSize);
    // std::end minus 1 drops the literal's NUL, so only the five letters are matched.
    auto alpha = std::search(copy.begin(), copy.end(), std::begin("Alpha"), std::end("Alpha") - 1);
    std::memcpy(&*alpha, "Omega", 5);
    // The copy is appended at the old end of file, so its raw pointer is the size before the
    // insert.
    uint32_t copyPointer = static_cast<uint32_t>(image.size());
    image.insert(image.end(), copy.begin(), copy.end());
    // The new entry maps the same RVA 0x2000 as entry 1. Being later in the table, it must decide
    // the export names for the report to show Omega.
    AppendSectionEntry(image, ".over", 0x2000, rdataSize, copyPointer);
    return image;
}

Bytes SectionsCoveringTheFile(int entries, size_t fileSize) {
    Bytes image = SampleWithSectionTable(entries, static_cast<uint16_t>(entries));
    for (int i = 0; i < entries; ++i) {
        // With raw data from offset 0 and maximal size, every entry claims the whole file.
        SetU32(image, SectionEntryOffset(image, i, 16), 0xFFFFFFFF);  // SizeOfRawData
        SetU32(image, SectionEntryOffset(image, i, 20), 0);           // PointerToRawData
    }
    // Pads with 0xCC up to fileSize but never shrinks. FuzzSeeds passes 0 to keep the built size.
    image.resize(std::max(image.size(), fileSize), 0xCC);
    return image;
}

Bytes WrappingSection(uint32_t exportRva) {
    Bytes image = SampleWithExportRva(exportRva);
    // 0xFFFFFF00 + 0x200 wraps to 0x100: the range is empty modulo 2^32.
    AppendSectionEntry(image, ".wrap", 0xFFFFFF00u, 0x200, U32At(image, SectionEntryOffset(image, 1, 20)));
    return image;
}

Bytes RawPointerPastSignedRange() {
    Bytes image = BuildSampleImage();
    size_t field = SectionEntryOffset(image, 1, 20);
    // Entry 1's small pointer plus 2^31 lands just past the signed 32-bit range.
    SetU32(image, field, U32At(image, field) + 0x80000000u);
    return image;
}

Bytes WrappingExportCursors() {
    PeBuilder builder = SampleBuilder();
    // A section at RVA 0 where the cursors land after wrapping.
    builder.AddSection(".low", 0x0, 0x40000040);
    // At RVA 0 the words 0x40 and 0x48 serve as both function RVAs and name RVAs, since both
    // arrays start at 0xFFFFFFF8.
    builder.PutU32(0x0, 0x40);
    builder.PutU32(0x4, 0x48);
    builder.PutString(0x40, "Wrapped");
    builder.PutString(0x48, "Around");
    builder.PutU32(0x2000 + 20, 4);            // NumberOfFunctions
    // Four 4-byte entries at 0xFFFFFFF8, 0xFFFFFFFC, then 0 and 4 after wrapping. The first two
    // are held by no section and read as zero; the last two give 0x40 and 0x48.
    builder.PutU32(0x2000 + 28, 0xFFFFFFF8u);  // AddressOfFunctions
    builder.PutU32(0x2000 + 32, 0xFFFFFFF8u);  // AddressOfNames
    // 2-byte ordinals at 0xFFFFFFFC, 0xFFFFFFFE, 0 and 2. The third reads 0x40, the low half of
    // the word at 0. The fourth reads 0, its high half, matching the expected 0X40 and 0X0.
    builder.PutU32(0x2000 + 36, 0xFFFFFFFCu);  // AddressOfNameOrdinals
    return builder.Build();
}

Bytes EndlessExports() {
    Bytes image = BuildSampleImage();
    // Offset 20 of the export directory is NumberOfFunctions. Its maximum keeps the row walk going
    // until the report ceiling cuts it.
    SetU32(image, SampleExportDirectoryOffset(image) + 20, 0xFFFFFFFFu);
    return image;
}

std::vector<Unterminated> UnterminatedCases() {
    const Bytes sample = BuildSampleImage();
    uint32_t importRva = SampleImportDirectoryRva(sample);
    size_t descriptors = FileOffsetOfRva(sample, importRva);
    uint32_t lookupArray = U32At(sample, descriptors);  // KERNEL32's OriginalFirstThunk

    std::vector<Unterminated> cases;
    {
        PeBuilder builder = SampleBuilder();
        // Offset 12 of the export directory is the module name's RVA, redirected to the
        // unterminated tail.
        builder.PutU32(0x2000 + 12, kTailRva);  // export directory Name
        cases.push_back(WithTail("module-name", builder, TextBytes("Unterminated")));
        cases.back().shownTexts = {"  Internal Name of the Module = Unterminated\r\n"};
    }
    {
        PeBuilder builder = SampleBuilder();
        // The first lookup entry becomes the RVA of a hint/name entry: a 2-byte hint of 0, then
        // the name with no NUL.
        builder.PutU32(lookupArray, kTailRva);  // hint, then the name
        Bytes hintAndName = {0, 0};
        Bytes name = TextBytes("Unterminated");
        hintAndName.insert(hintAndName.end(), name.begin(), name.end());
        cases.push_back(WithTail("function-name", builder, hintAndName));
        cases.back().shownTexts = {" Unterminated "};
    }
    {
        PeBuilder builder = SampleBuilder();
        builder.optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress = kTailRva;
        // The tail holds the sample's first 40 descriptor bytes and nothing after them.
        cases.push_back(WithTail("import-directory", builder, Slice(sample, descriptors, 40)));
        cases.back().readsAsTheSample = true;  // KERNEL32's descriptor, then the end as the terminator
    }
    {
        PeBuilder builder = SampleBuilder();
        builder.PutU32(importRva, kTailRva);  // KERNEL32's OriginalFirstThunk
        // Eight bytes are the two 4-byte PE32 lookup entries, without the zero entry that would
        // end the array.
        cases.push_back(WithTail("thunk-array", builder, Slice(sample, FileOffsetOfRva(sample, lookupArray), 8)));
        cases.back().shownTexts = {" GetTickCount ", " Sleep "};
    }
    return cases;
}

Bytes OverlongModuleName() {
    PeBuilder builder = SampleBuilder();
    builder.PutU32(0x2000 + 12, kTailRva);
    // 300 name bytes with no NUL; the report is expected to show only the first 255.
    return WithTail("overlong", builder, Bytes(300, 'A')).cut;
}

Bytes FloodAfterHeaders(size_t size) {
    Bytes image = BuildSampleImage();
    // Keeps the headers and drops all section data, then fills up to `size` with 0xFF. Every count
    // and RVA read from section data is therefore all ones.
    Truncate(image, PeBuilder::kHeadersSize);
    image.resize(size, 0xFF);
    return image;
}

Bytes PlainText(size_t size) {
    // Repeated to any length and cut to size, so the 32-bit e_lfanew at offset 60 is made of text
    // characters.
    static const std::string kLine = "Tabrix reads the headers of an image and writes a report about them.\r\n";
    Bytes text;
    while (text.size() < size) text.insert(text.end(), kLine.begin(), kLine.end());
    text.resize(size);
    return text;
}

std::vector<CorpusFile> DamagedCorpus() {
    using enum LoadStep;
    std::vector<CorpusFile> corpus;
    const Bytes sample = BuildSampleImage();
    // Includes both length 0 and the full sample. Each expected step comes from
    // TruncatedSampleFailsAt, so the names and steps stay in step with that table.
    for (size_t length = 0; length <= sample.size(); ++length) {
        char name[48];
        std::snprintf(name, sizeof name, "truncated-%05zu.dll", length);
        corpus.push_back({name, Bytes(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(length)),
                          TruncatedSampleFailsAt(length)});
    }
    corpus.push_back({"sections-0.dll", SampleWithSectionTable(3, 0), None});
    corpus.push_back({"sections-96.dll", SampleWithSectionTable(96, 96), None});
    corpus.push_back({"sections-97.dll", SampleWithSectionTable(97, 97), None});
    // The record holds 96 entries and reads no more, present or not.
    corpus.push_back({"sections-65535.dll", SampleWithSectionTable(97, 0xFFFF), None});
    // Only three entries exist for a count of 65535, so the expected outcome is a failure at
    // SectionHeaders.
    corpus.push_back({"sections-65535-short.dll", SampleWithSectionTable(3, 0xFFFF), SectionHeaders});
    // 2,000 sections that each cover the whole 512 KiB file: the section
    // digests stop at the byte budget, not at a gigabyte.
    corpus.push_back({"sections-covering-the-file.dll", SectionsCoveringTheFile(2000, 512 << 10), None});
    // Read at offset 0: NumberOfSections is e_cblp (0x90), and 96 entries
    // from offset 0 need more bytes than the sample has.
    corpus.push_back({"lfanew-negative.dll", SampleWithLfanew(0x80000000u), SectionHeaders});
    corpus.push_back({"lfanew-minus-one.dll", SampleWithLfanew(0xFFFFFFFFu), None});
    Bytes large = SampleWithSectionTable(96, 96);
    SetU32(large, 60, 0x80000000u);
    corpus.push_back({"lfanew-negative-large.dll", large, None});
    corpus.push_back({"lfanew-past-end.dll", SampleWithLfanew(0x7FFFFFFFu), Signature});
    const auto size = static_cast<uint32_t>(sample.size());
    corpus.push_back({"lfanew-at-end.dll", SampleWithLfanew(size), Signature});
    // The 4 signature bytes fit but the 20-byte file header does not. At size - 24 both fit and
    // the optional header is the first to miss its bytes.
    corpus.push_back({"lfanew-4-before-end.dll", SampleWithLfanew(size - 4), FileHeader});
    corpus.push_back({"lfanew-24-before-end.dll", SampleWithLfanew(size - 24), OptionalHeader});
    corpus.push_back({"overlapping-sections.dll", OverlappingSections(), None});
    corpus.push_back({"wrapping-section.dll", WrappingSection(0x50), None});
    corpus.push_back({"raw-pointer-past-2gb.dll", RawPointerPastSignedRange(), None});
    corpus.push_back({"export-cursors-wrap.dll", WrappingExportCursors(), None});
    corpus.push_back({"endless-exports.dll", EndlessExports(), None});
    for (const Unterminated& unterminated : UnterminatedCases())
        corpus.push_back({"unterminated-" + unterminated.name + ".dll", unterminated.cut, None});
    corpus.push_back({"overlong-module-name.dll", OverlongModuleName(), None});
    corpus.push_back({"flood-4mb.dll", FloodAfterHeaders(4u << 20), None});
    // Text: e_lfanew is four letters, far past the end of 4096 bytes.
    corpus.push_back({"plain-text.txt", PlainText(4096), Signature});
    corpus.push_back({"plain-text-short.txt", PlainText(40), DosHeader});
    for (const Pe32PlusCase& c : DamagedPe32PlusCases()) corpus.push_back({c.name + ".dll", c.bytes, c.pe32Step});
    // Random bytes: an e_lfanew below 2^31 lies past the end; one of 2^31
    // or more reads the headers from offset 0, where a random
    // NumberOfSections wants more entries than the file holds.
    const LoadStep randomSteps[] = {SectionHeaders, SectionHeaders, Signature,      Signature,
                                    Signature,      SectionHeaders, SectionHeaders, Signature};
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        char name[48];
        std::snprintf(name, sizeof name, "random-%u.bin", seed);
        // Sizes cycle as 64 << (seed % 5 * 2): seeds 1–4 give 256, 1024, 4096 and 16384 bytes,
        // seed 5 gives 64, and seeds 6–8 repeat 256, 1024 and 4096.
        corpus.push_back({name, RandomBytes(seed, size_t{64} << (seed % 5 * 2)), randomSteps[seed - 1]});
    }
    // true adds the endless export names shape, which the seeds leave out.
    for (CorpusFile& shape : ExportTableShapes(true)) corpus.push_back(std::move(shape));
    for (CorpusFile& hostile : CacheHostileCorpus(false)) corpus.push_back(std::move(hostile));
    corpus.push_back({"resources-sample.dll", ResourceSampleImage(), None});
    for (HostileResourceCase& c : HostileResourceCases()) corpus.push_back({c.name + ".dll", std::move(c.bytes), None});
    for (CorpusFile& loader : LoaderCheckImages()) corpus.push_back(std::move(loader));
    for (CorpusFile& loader : HostileLoaderImages()) corpus.push_back(std::move(loader));
    corpus.push_back({"provenance.dll", ProvenanceImage(), None});
    // Read as PE32, like the x86_64 sample, it stops at the export directory.
    corpus.push_back({"pe32plus-provenance.dll", ProvenanceImage(ImageLayout::Pe32Plus), ExportDirectory});
    for (ProvenanceCase& c : HostileProvenanceCases()) corpus.push_back({c.name + ".dll", std::move(c.bytes), None});
    for (CorpusFile& layout : LayoutPartCases()) corpus.push_back(std::move(layout));
    for (CorpusFile& rule : LoaderRuleImages()) corpus.push_back(std::move(rule));
    for (CorpusFile& symbols : SymbolTableCases()) corpus.push_back(std::move(symbols));
    for (SignatureBlobCase& c : DamagedSignatureCases()) corpus.push_back({c.name + ".dll", std::move(c.image), None});
    return corpus;
}

std::vector<CorpusFile> FuzzSeeds() {
    using enum LoadStep;
    std::vector<CorpusFile> seeds = {
        {"sample.dll", BuildSampleImage(), None},
        {"no-exports.dll", SampleWithExportRva(0), None},
        {"sections-0.dll", SampleWithSectionTable(3, 0), None},
        {"sections-97.dll", SampleWithSectionTable(97, 97), None},
        {"lfanew-minus-one.dll", SampleWithLfanew(0xFFFFFFFFu), None},
        {"overlapping-sections.dll", OverlappingSections(), None},
        {"sections-covering-the-file.dll", SectionsCoveringTheFile(100, 0), None},
        {"wrapping-section.dll", WrappingSection(0x50), None},
        {"raw-pointer-past-2gb.dll", RawPointerPastSignedRange(), None},
        {"export-cursors-wrap.dll", WrappingExportCursors(), None},
        {"endless-exports.dll", EndlessExports(), None},
        {"overlong-module-name.dll", OverlongModuleName(), None},
        // Read in the PE32 layout, the x86_64 sample's section table starts
        // 16 bytes early, and its first entry maps the export directory to
        // 0x1074: past the end of the sample, inside the longer file.
        {"pe32plus-sample.dll", BuildPe32PlusSampleImage(), ExportDirectory},
        {"pe32plus-huge-thunk-array.dll", Pe32PlusHugeThunkArray(1024), None},
        {"plain-text.txt", PlainText(512), Signature},
        {"random.bin", RandomBytes(1, 1024), SectionHeaders},
        {"provenance.dll", ProvenanceImage(), None},
        {"pe32plus-provenance.dll", ProvenanceImage(ImageLayout::Pe32Plus), ExportDirectory},
    };
    for (ProvenanceCase& c : HostileProvenanceCases()) seeds.push_back({c.name + ".dll", std::move(c.bytes), None});
    for (SignatureBlobCase& c : DamagedSignatureCases()) seeds.push_back({c.name + ".dll", std::move(c.image), None});
    for (const Unterminated& unterminated : UnterminatedCases())
        seeds.push_back({"unterminated-" + unterminated.name + ".dll", unterminated.cut, None});
    seeds.push_back({"resources-sample.dll", ResourceSampleImage(), None});
    for (HostileResourceCase& c : HostileResourceCases()) {
        if (c.seed) seeds.push_back({c.name + ".dll", std::move(c.bytes), None});
    }
    for (CorpusFile& shape : ExportTableShapes(false)) seeds.push_back(std::move(shape));
    for (const Pe32PlusCase& c : DamagedPe32PlusCases()) {
        // The huge array is in the seeds at a size a fuzzer can work with.
        if (c.name != "pe32plus-huge-thunk-array") seeds.push_back({c.name + ".dll", c.bytes, c.pe32Step});
    }
    for (CorpusFile& loader : LoaderCheckImages()) seeds.push_back(std::move(loader));
    // The loader's hostile shapes, but for those a fuzzer would find too
    // large to work with (their caps need hundreds of KiB).
    for (CorpusFile& loader : HostileLoaderImages())
        if (loader.bytes.size() < 64 * 1024) seeds.push_back(std::move(loader));
    seeds.push_back({"relocations.dll", RelocatedBuilder().Build(), None});
    seeds.push_back({"pe32plus-pdata.dll", PdataBuilder().Build(), ExportDirectory});
    // The layout, loader-rule and symbol images below are the same ones DamagedCorpus lists, bar
    // one oversized layout case.
    seeds.push_back({"long-names.dll", LongNamedImage(), None});
    // The hostile shapes, all but the large one, which a fuzzer would only slow on.
    for (CorpusFile& layout : LayoutPartCases())
        if (layout.name != "relocations-many-blocks.dll") seeds.push_back(std::move(layout));
    for (CorpusFile& rule : LoaderRuleImages()) seeds.push_back(std::move(rule));
    seeds.push_back({"symbols.dll", SymbolTableImage(), None});
    seeds.push_back({"pe32plus-symbols.dll", SymbolTableImage(ImageLayout::Pe32Plus), ExportDirectory});
    for (CorpusFile& symbols : SymbolTableCases()) seeds.push_back(std::move(symbols));
    return seeds;
}

}  // namespace tabrix::testing
