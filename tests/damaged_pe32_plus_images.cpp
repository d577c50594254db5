// PE32+ images for the damaged corpus and the fuzz seeds: the sample built
// for x86_64, cut short, with a huge thunk array, and with a Magic and a
// SizeOfOptionalHeader that disagree about the optional header's size.
#include <cstdio>

#include "tests/damaged_images.h"

namespace tabrix::testing {

namespace {
constexpr uint32_t kFloodRva = 0x4000;  // behind the sample's three sections
constexpr size_t kSizeOfOptionalHeaderField = kFileHeaderFromSignature + 16;
constexpr size_t kMagicField = kOptionalHeaderFromSignature;

size_t HeaderField(const PeBuilder& builder, size_t field) {
    return static_cast<size_t>(builder.dos.e_lfanew) + field;
}

Bytes WithSizeOfOptionalHeader(const PeBuilder& builder, uint16_t size) {
    Bytes image = builder.Build();
    SetU16(image, HeaderField(builder, kSizeOfOptionalHeaderField), size);
    return image;
}

Bytes Cut(const PeBuilder& builder, size_t size) {
    Bytes image = builder.Build();
    Truncate(image, size);
    return image;
}

}  // namespace

Bytes BuildPe32PlusSampleImage() { return SampleBuilder(ImageLayout::Pe32Plus).Build(); }

Bytes Pe32PlusHugeThunkArray(size_t thunks) {
    PeBuilder builder = SampleBuilder(ImageLayout::Pe32Plus);
    // KERNEL32's lookup array moves to a flood of 0xFF bytes: every thunk
    // has bit 63 set and reads as the ordinal 0xffff, with no zero thunk
    // up to the end of the file.
    builder.AddSection(".flood", kFloodRva, 0x40000040).data.assign(thunks * 8, 0xFF);
    uint32_t descriptors = builder.DataDirectories()[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    builder.PutU32(descriptors, kFloodRva);
    return builder.Build();
}

std::vector<Pe32PlusCase> DamagedPe32PlusCases() {
    const PeBuilder sample = SampleBuilder(ImageLayout::Pe32Plus);
    const Bytes built = sample.Build();
    const size_t optional = HeaderField(sample, kMagicField);
    const size_t table = sample.SectionTableOffset();
    // KERNEL32's lookup array: the file ends 3 bytes into its second
    // thunk, before every name.
    const uint32_t descriptors = sample.optional64.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    const size_t lookupArray = FileOffsetOfRva(built, U32At(built, FileOffsetOfRva(built, descriptors)));

    std::vector<Pe32PlusCase> cases = {
        // 224 bytes of the optional header arrive, 240 do not: the PE32
        // reading loads the header, the PE32+ reading does not.
        {"pe32plus-cut-in-optional-header", Cut(sample, optional + 230), LoadStep::SectionHeaders,
         LoadStep::OptionalHeader},
        {"pe32plus-cut-in-section-table", Cut(sample, table + 40 + 20), LoadStep::SectionHeaders,
         LoadStep::SectionHeaders},
        // A walk ends at the end of the file as at a zero thunk.
        // In the PE32 reading, the section table starts 16 bytes early, and
        // the entry that holds the export directory's RVA (SizeOfHeapCommit,
        // 0x1000) puts it past the end of the file.
        {"pe32plus-cut-in-thunk", Cut(sample, lookupArray + 8 + 3), LoadStep::ExportDirectory, LoadStep::None},
        // Magic 0x20B, SizeOfOptionalHeader 224: the section table starts
        // inside the 240-byte header, over its last two data directories,
        // as in the PE32 reading; its first entry maps the export
        // directory past the end of the file.
        {"pe32plus-size-says-pe32", WithSizeOfOptionalHeader(sample, 224), LoadStep::ExportDirectory,
         LoadStep::ExportDirectory},
        // The table starts at the optional header's own Magic; its second
        // entry (SizeOfImage, SizeOfHeaders) maps the export directory past
        // the end of the file.
        {"pe32plus-size-0", WithSizeOfOptionalHeader(sample, 0), LoadStep::ExportDirectory,
         LoadStep::ExportDirectory},
        // The table starts 64 KiB on, past the end of the file.
        {"pe32plus-size-0xffff", WithSizeOfOptionalHeader(sample, 0xFFFF), LoadStep::ExportDirectory,
         LoadStep::SectionHeaders},
        {"pe32plus-huge-thunk-array", Pe32PlusHugeThunkArray(1u << 18), LoadStep::None, LoadStep::None},
    };
    {
        // Magic 0x10B, SizeOfOptionalHeader 240: a PE32 header read, and a
        // section table taken 16 bytes behind its end.
        PeBuilder pe32 = SampleBuilder();
        cases.push_back({"pe32-size-says-pe32plus", WithSizeOfOptionalHeader(pe32, 240), LoadStep::None,
                         LoadStep::None});
    }
    return cases;
}

}  // namespace tabrix::testing
