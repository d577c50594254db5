// Whole JSON documents of small built images, held byte for byte against
// the files in tests/json/golden: the document's shape is a published
// format (format_version), so any change to it shows here first. Run with
// TABRIX_UPDATE_GOLDEN=1 to rewrite the files after a deliberate change
// (that run fails: it compared nothing), then read the diff and run again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "run/report_run.h"
#include "tests/damaged_images.h"
#include "tests/doc_example_images.h"
#include "tests/pe_builder.h"
#include "tests/symbol_images.h"
#include "tests/test_support.h"

namespace tabrix {
namespace {

using testing::Bytes;
using testing::PeBuilder;
using testing::ResolvedExportsImage;

// The document of image, with the scratch path it was read from replaced
// by "image.dll", so the golden file does not depend on where tests run.
std::string DocumentOf(const Bytes& image, uint32_t sections, LayoutChoice layout) {
    testing::ScratchDir dir;
    std::string input = dir.Path("image.dll"), output = dir.Path("image.json");
    testing::WriteBytes(input, image);
    RunResult run = RunReport(input.c_str(), output.c_str(), sections, ReportFormat::Json, layout);
    EXPECT_EQ(run.status, RunStatus::Written);
    std::string document = testing::ReadText(output);
    size_t at = document.find(input);
    if (at != std::string::npos) document.replace(at, input.size(), "image.dll");
    return document;
}

// The sample with data directories 0 and 1 at RVA 0: the record reads an
// export directory from the file's first bytes, which JSON does not list.
Bytes AbsentTablesImage() {
    PeBuilder builder = testing::SampleBuilder();
    builder.DataDirectories()[IMAGE_DIRECTORY_ENTRY_EXPORT] = {0, 0x52};
    builder.DataDirectories()[IMAGE_DIRECTORY_ENTRY_IMPORT] = {0, 0x50};
    return builder.Build();
}

// Every flag bit set, an alignment of 64 bytes in the section flags, and
// values without a name.
Bytes FlagsImage(uint16_t machine, uint16_t subsystem, uint16_t characteristics, uint16_t dllCharacteristics,
                 uint32_t sectionCharacteristics) {
    PeBuilder builder = testing::SampleBuilder();
    builder.fileHeader.Machine = machine;
    builder.fileHeader.Characteristics = characteristics;
    builder.optional.Subsystem = subsystem;
    builder.optional.DllCharacteristics = dllCharacteristics;
    builder.sections[0].characteristics = sectionCharacteristics;
    return builder.Build();
}

TEST(JsonGolden, DocumentsOfBuiltImagesAreByteForByteAsPublished) {
    constexpr uint32_t kHeaders = kPartFileHeader | kPartOptionalHeader | kPartSectionHeaders;
    constexpr uint32_t kTables = kPartExportTable | kPartImportTable;
    struct Case {
        const char* file;
        Bytes image;
        uint32_t sections;
        LayoutChoice layout;
    };
    const Case cases[] = {
        {"sample.json", testing::BuildSampleImage(), kDefaultParts, LayoutChoice::Pe32},
        {"sample-pe32plus.json", testing::BuildPe32PlusSampleImage(), kDefaultParts, LayoutChoice::Auto},
        {"resolved-exports.json", ResolvedExportsImage(), kTables, LayoutChoice::Pe32},
        {"absent-tables.json", AbsentTablesImage(), kTables, LayoutChoice::Pe32},
        {"all-flags.json", FlagsImage(0x8664, 2, 0xFFFF, 0xFFFF, 0xFFFFFFFFu), kHeaders, LayoutChoice::Pe32},
        {"unnamed-values.json", FlagsImage(0x1234, 4, 0x0000, 0x0010, 0x00700000u | 0x20000000u), kHeaders,
         LayoutChoice::Pe32},
        {"symbols.json", testing::SymbolTableImage(), kPartSymbols, LayoutChoice::Pe32},
    };
    bool update = std::getenv("TABRIX_UPDATE_GOLDEN") != nullptr;
    for (const Case& c : cases) {
        std::string document = DocumentOf(c.image, c.sections, c.layout);
        std::string path = std::string(TABRIX_JSON_GOLDEN_DIR) + "/" + c.file;
        if (update) {
            // A rewritten file proves nothing: the run that wrote it fails,
            // and the next one compares.
            std::ofstream(path, std::ios::binary) << document;
            ADD_FAILURE() << "rewrote " << path << "; run again without TABRIX_UPDATE_GOLDEN to compare";
            continue;
        }
        EXPECT_EQ(testing::ReadText(path), document) << c.file;
    }
}

}  // namespace
}  // namespace tabrix
