// The loader's rules for the directories the optional parts walk, one row
// per rule, each with a small built image (tests/loader_rule_images.h and
// tests/loader_images.h): the lines the text must hold and the values the
// JSON document must hold at the given places.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "report/part_table.h"
#include "tests/loader_images.h"
#include "tests/loader_rule_images.h"
#include "tests/part_test_support.h"

namespace tabrix::testing {
namespace {

struct RuleCase {
    const char* image;
    uint32_t parts;
    LayoutChoice layout;
    std::vector<std::string> lines;  // each a whole line of the text
    std::vector<std::pair<const char*, const char*>> json;  // pointer, value written compactly
};

Bytes ImageNamed(const std::string& name) {
    std::vector<CorpusFile> images = LoaderRuleImages(), checkImages = LoaderCheckImages();
    images.insert(images.end(), checkImages.begin(), checkImages.end());
    return CaseNamed(images, name);
}

const std::string kUncounted2 = "NumberOfRvaAndSizes is 2: the loader looks at no data directory from entry 2 on, so entry ";
const std::string kUncounted0 = "NumberOfRvaAndSizes is 0: the loader looks at no data directory from entry 0 on, so entry ";

const RuleCase kRuleCases[] = {
    // The loader finds the resource tree by its RVA: a Size of 0 hides nothing.
    {"rule-resources-size-0.dll", kPartResources | kPartVersion | kPartManifest, LayoutChoice::Pe32,
     {"  0X10 (RT_VERSION)                        0X0             0X0           0X0          0X0          0           1",
      "          CompanyName                    Tabrix makers                      "},
     {{"/resources/entries/1/Id_name", "\"RT_VERSION\""}, {"/manifests/entries/0/Size", "53"}}},
    // No directory at or past NumberOfRvaAndSizes.
    {"rule-rva-and-sizes-0.dll", kPartResources | kPartVersion, LayoutChoice::Pe32,
     {"  " + kUncounted0 + "2 is not read. The image has no resource directory."}, {}},
    // Read as the loader reads it, this image's data directories are its
    // section table's bytes; NumberOfRvaAndSizes 0 says none is there.
    {"rule-rva-and-sizes-0-header-96.dll", kPartResources, LayoutChoice::Auto,
     {"  " + kUncounted0 + "2 is not read. The image has no resource directory."}, {}},
    {"rule-rva-and-sizes-2.dll", kPartTls | kPartLoadConfig | kPartDelayImports | kPartBoundImports | kPartRelocations,
     LayoutChoice::Pe32,
     {"  " + kUncounted2 + "9 is not read.", "  " + kUncounted2 + "10 is not read.", "  " + kUncounted2 + "13 is not read.",
      "  " + kUncounted2 + "11 is not read.", "  " + kUncounted2 + "5 is not read."},
     {}},
    // Bound imports at their RVA, in a section whose file offsets differ.
    {"loader-pe32-bound-in-section.dll", kPartBoundImports, LayoutChoice::Pe32,
     {"  The directory starts at RVA 0X4f00, where its names' offsets count from.",
      "    name                                 KERNEL32.dll                       "},
     {}},
    // Old-form delay imports: every address a virtual address; an entry
    // that is none leads nowhere, and says so.
    {"loader-pe32-old-delay-rva-entry.dll", kPartDelayImports, LayoutChoice::Pe32,
     {"    DllNameRVA                           0X10004c2b                        a virtual address: RVA 0X4c2b in .ldr",
      std::string(92, ' ') + "0X4c1d below ImageBase"},
     {{"/delay_imports/descriptors/1/functions/0", "{\"nowhere\":\"0X4c1d below ImageBase\"}"},
      {"/delay_imports/descriptors/0/functions/0/name", "\"RegOpenKeyExA\""}}},
    // A HIGHADJ and its parameter are one fix-up.
    {"rule-relocations-highadj.dll", kPartRelocations, LayoutChoice::Pe32,
     {"    entry_count                          3                                  ",
      "    4     HIGHADJ             0X1234      0X10", "    3     HIGHLOW                         0X20",
      "    4     HIGHADJ                         0X30",
      "    [truncated: the block ends right after a HIGHADJ, without its parameter]"},
     {{"/relocations/blocks/0/entries/0", "{\"type\":4,\"type_name\":\"HIGHADJ\",\"parameter\":4660,\"offset\":16}"},
      {"/relocations/blocks/0/type_counts/HIGHADJ", "2"}}},
    // 200 sections: the optional parts read them all.
    {"rule-sections-200.dll", kPartRelocations | kPartSectionInfo | kPartOverlay, LayoutChoice::Pe32,
     {"  Directory at RVA 0Xa5000, Size 12", "    3     HIGHLOW                         0X10", "  Section 200",
      "    sections_end                         0X1b200                           PointerToRawData + SizeOfRawData, largest"},
     {{"/section_info/sections/149/Name", "\".reloc\""}, {"/section_info/sections/200", "(none)"}, {"/overlay/offset", "111104"}}},
};

TEST(LoaderRules, EachReadsAsTheLoaderReads) {
    for (const RuleCase& c : kRuleCases) {
        SCOPED_TRACE(c.image);
        const Bytes image = ImageNamed(c.image);
        const std::string text = ReportOf(image, c.parts, c.layout);
        for (const std::string& line : c.lines) EXPECT_NE(text.find("\r\n" + line + "\r\n"), std::string::npos) << line << "\n" << text;
        rapidjson::Document json = JsonOf(image, c.parts, c.layout);
        for (const auto& [pointer, value] : c.json) EXPECT_EQ(JsonAt(json, pointer), value) << pointer;
    }
}

}  // namespace
}  // namespace tabrix::testing
