// Export and import tables shaped to strain the JSON report's resolved
// tables: ordinals past 32 bits, every slot taken for a forwarder, name
// ordinals past the functions, a names array without end, and an import
// directory at RVA 0.
#include "tests/damaged_images.h"

namespace tabrix::testing {

namespace {
// The sample's export directory and its fields, as RVAs.
constexpr uint32_t kExportDirectory = 0x2000;
constexpr uint32_t kBase = kExportDirectory + 16;
constexpr uint32_t kNumberOfNames = kExportDirectory + 24;
// The sample's AddressOfNameOrdinals array: behind the directory and its
// two functions and two names.
constexpr uint32_t kNameOrdinals = kExportDirectory + 40 + 8 + 8;

Bytes SampleWith(void (*change)(PeBuilder&)) {
    PeBuilder builder = SampleBuilder();
    change(builder);
    return builder.Build();
}
}  // namespace

std::vector<CorpusFile> ExportTableShapes(bool withEndless) {
    using enum LoadStep;
    std::vector<CorpusFile> shapes = {
        // Base + index passes 2^32: the ordinals are exact, not wrapped.
        {"export-base-max.dll", SampleWith([](PeBuilder& b) { b.PutU32(kBase, 0xFFFFFFFFu); }), None},
        // A directory that spans every RVA makes every slot a forwarder,
        // RVA 0 (no section) included.
        {"export-all-forwarded.dll",
         SampleWith([](PeBuilder& b) { b.DataDirectories()[IMAGE_DIRECTORY_ENTRY_EXPORT].Size = 0xFFFFFFFFu; }),
         None},
        // Names whose ordinals point past the functions array.
        {"export-name-ordinals-past-functions.dll", SampleWith([](PeBuilder& b) {
             b.PutU16(kNameOrdinals, 0xFFFF);
             b.PutU16(kNameOrdinals + 2, 0x8000);
         }),
         None},
        // No import directory: the text reads descriptors from the file's
        // first bytes, JSON says the table is absent.
        {"no-imports.dll",
         SampleWith([](PeBuilder& b) { b.DataDirectories()[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress = 0; }),
         None},
    };
    // NumberOfNames without end: the text report never reads it, the JSON
    // names list runs to the ceiling.
    if (withEndless)
        shapes.push_back(
            {"endless-export-names.dll", SampleWith([](PeBuilder& b) { b.PutU32(kNumberOfNames, 0xFFFFFFFFu); }),
             None});
    return shapes;
}

}  // namespace tabrix::testing
