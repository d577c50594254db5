// The BASE RELOCATIONS and EXCEPTION TABLE parts, compared whole with
// their golden texts, their JSON read back entry by entry, and the walks
// of damaged directories ending where they must, marked; and -s full.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <string>

#include "image/base_relocations.h"
#include "report/part_table.h"
#include "report/report_parts.h"
#include "tests/layout_part_images.h"
#include "tests/part_test_support.h"
#include "tests/test_support.h"

namespace tabrix::testing {
namespace {

// The golden text folds the four HIGHLOW entries (offsets 0x10 to 0x1C, 4 apart) into one line
// with count and stride. The ABSOLUTE pad keeps its own line. The directory Size 30 is the two
// blocks' 18 + 12.
TEST(RelocationsPart, BlocksWithTheirCountsByTypeAndRunsFolded) {
    std::string expected = PartHead("BASE RELOCATIONS") + CrLf({
                "  Directory at RVA 0X4000, Size 30",
        "",
        "  Block 1",
        "",
        "    VirtualAddress                       0X1000                             ",
        "",
        "    SizeOfBlock                          18                                 ",
        "",
        "    entry_count                          5                                  ",
        "",
        "    Entries by type",
        "",
        "      ABSOLUTE                           1                                 padding: no fix-up",
        "",
        "      HIGHLOW                            4                                 a 32-bit address",
        "",
        "    Entries",
        "",
        "    Type  Name                Parameter   Offset in page",
        Dashes(),
        "    3     HIGHLOW                         0X10 .. 0X1c (4 entries, stride 4)",
        "    0     ABSOLUTE                        0X0",
        "",
        "  Block 2",
        "",
        "    VirtualAddress                       0X2000                             ",
        "",
        "    SizeOfBlock                          12                                 ",
        "",
        "    entry_count                          2                                  ",
        "",
        "    Entries by type",
        "",
        "      HIGHLOW                            1                                 a 32-bit address",
        "",
        "      DIR64                              1                                 a 64-bit address",
        "",
        "    Entries",
        "",
        "    Type  Name                Parameter   Offset in page",
        Dashes(),
        "    3     HIGHLOW                         0Xa04",
        "    10    DIR64                           0X8",
        "",
        Equals(),
    });
    // Only the relocations part is requested, so the text is that part's head and body, closed by
    // the rule of equals signs.
    EXPECT_EQ(ReportOf(RelocatedBuilder().Build(), kPartRelocations), expected);
}

TEST(RelocationsPart, JsonListsEveryEntryPaddingIncluded) {
    rapidjson::Document document = JsonOf(RelocatedBuilder().Build(), kPartRelocations);
    const rapidjson::Value& blocks = document["relocations"]["blocks"];
    ASSERT_EQ(blocks.Size(), 2u);
    const uint32_t pages[] = {0x1000, 0x2000};
    const uint32_t sizes[] = {0x12, 0x0C};
    // Type and page offset pairs, split from the 16-bit entries PutBlock wrote. 0x3A04 is type 3
    // at 0xA04, 0xA008 is type 10 at 0x008, and the zero pad is type 0 at 0.
    const std::vector<std::pair<int, int>> entries[] = {
        {{3, 0x10}, {3, 0x14}, {3, 0x18}, {3, 0x1C}, {0, 0}},
        {{3, 0xA04}, {10, 0x008}},
    };
    for (unsigned b = 0; b < 2; ++b) {
        const rapidjson::Value& block = blocks[b];
        EXPECT_EQ(block["VirtualAddress"].GetUint(), pages[b]);
        EXPECT_EQ(block["SizeOfBlock"].GetUint(), sizes[b]);
        EXPECT_EQ(block["entry_count"].GetUint(), entries[b].size());
        // A whole block has no truncated member at all, rather than one set to false.
        EXPECT_FALSE(block.HasMember("truncated"));
        ASSERT_EQ(block["entries"].Size(), entries[b].size());
        for (unsigned e = 0; e < entries[b].size(); ++e) {
            EXPECT_EQ(block["entries"][e]["type"].GetInt(), entries[b][e].first) << b << " " << e;
            EXPECT_EQ(block["entries"][e]["offset"].GetInt(), entries[b][e].second) << b << " " << e;
        }
    }
    EXPECT_EQ(blocks[0]["type_counts"]["HIGHLOW"].GetUint(), 4u);
    EXPECT_EQ(blocks[0]["type_counts"]["ABSOLUTE"].GetUint(), 1u);
    EXPECT_EQ(blocks[1]["entries"][1]["type_name"].GetString(), std::string("DIR64"));
}

// Each damaged directory: the blocks shown before the walk ended, and
// the text line that says why; JSON marks the block the walk ended with,
// or, when no block carries the stop, the part, whose list it is.
TEST(RelocationsPart, AWalkThatCannotGoOnEndsThereMarked) {
    // blocks is how many blocks the JSON lists. lastBlockMarked says whether the last of them
    // holds the stop. why is a substring the text report must contain.
    struct Case {
        const char* name;
        unsigned blocks;
        bool lastBlockMarked;
        const char* why;
    };
    // The 4 GiB directory reads past the two real blocks into zeros, so a third block with
    // SizeOfBlock 0 ends the walk. The outside-sections case reads no block at all.
    const Case cases[] = {
        {"relocations-zero-size-block.dll", 2, true, "[truncated: SizeOfBlock is below 8; the walk ends here]"},
        {"relocations-block-below-8.dll", 2, true, "[truncated: SizeOfBlock is below 8; the walk ends here]"},
        {"relocations-block-past-directory.dll", 2, true, "[truncated: the block runs past the directory"},
        {"relocations-directory-4gb.dll", 3, true, "[truncated: SizeOfBlock is below 8"},
        {"relocations-outside-sections.dll", 0, false,
         "[truncated: the next block's RVA lies in no section; the walk ends here (at RVA 0Xf00000)]"},
        {"relocations-cut-in-block.dll", 2, true, "[truncated: the file ends inside the directory]"},
    };
    for (const Case& c : cases) {
        Bytes image = CaseNamed(c.name);
        EXPECT_NE(ReportOf(image, kPartRelocations).find(c.why), std::string::npos) << c.name;
        rapidjson::Document document = JsonOf(image, kPartRelocations);
        const rapidjson::Value& blocks = document["relocations"]["blocks"];
        ASSERT_EQ(blocks.Size(), c.blocks) << c.name;
        // Written as i + 1 < c.blocks so that an unsigned count of 0 does not wrap around.
        for (unsigned i = 0; i + 1 < c.blocks; ++i) EXPECT_FALSE(blocks[i].HasMember("truncated")) << c.name;
        if (c.lastBlockMarked) {
            EXPECT_TRUE(blocks[c.blocks - 1]["truncated"].GetBool()) << c.name;
        }
        // The part carries the mark exactly when no block does, as with the directory outside
        // every section.
        EXPECT_EQ(document["relocations"].HasMember("truncated"), !c.lastBlockMarked) << c.name;
    }
    // Cut inside the second block: its first entry arrived, the second not.
    rapidjson::Document cut = JsonOf(CaseNamed("relocations-cut-in-block.dll"), kPartRelocations);
    // The cut keeps 10 bytes of the second block: its 8-byte header and one 2-byte entry.
    EXPECT_EQ(cut["relocations"]["blocks"][1]["entries"].Size(), 1u);
}

TEST(RelocationsPart, ManyEmptyBlocksAreEachListed) {
    rapidjson::Document document = JsonOf(CaseNamed("relocations-many-blocks.dll"), kPartRelocations);
    const rapidjson::Value& blocks = document["relocations"]["blocks"];
    // 256 KiB of 8-byte blocks is 262144 / 8 = 32768 blocks, all listed.
    ASSERT_EQ(blocks.Size(), (256u << 10) / 8);
    // Pages rise by 8 from 0x1000, so the last is 0x1000 + 0x40000 - 8 = 0x40FF8.
    EXPECT_EQ(blocks[blocks.Size() - 1]["VirtualAddress"].GetUint(), 0x1000u + (256u << 10) - 8);
    EXPECT_EQ(blocks[blocks.Size() - 1]["entries"].Size(), 0u);
}

// One block of more entries than the walk takes: the text folds them into
// a line, stops at the cap and says so.
TEST(RelocationsPart, TheEntryCapEndsTheWalkMarked) {
    // Four entries beyond the cap, so the walk has to stop inside this one block.
    constexpr uint32_t kEntries = kMaxRelocationEntries + 4;
    PeBuilder builder = RelocatedBuilder();
    builder.PutU32(kRelocRva, 0x1000);
    // This block overwrites the first, and the directory Size below covers it alone. The original
    // second block therefore lies outside the walk.
    builder.PutU32(kRelocRva + 4, 8 + 2 * kEntries);
    builder.Put(kRelocRva + 8, Bytes(2 * size_t{kEntries}, 0x30));  // HIGHLOW at 0x030 each
    builder.DataDirectories()[IMAGE_DIRECTORY_ENTRY_BASERELOC] = {kRelocRva, 8 + 2 * kEntries};
    std::string text = ReportOf(builder.Build(), kPartRelocations);
    EXPECT_NE(text.find("    entry_count                          2097152  "), std::string::npos);
    // The two 0x30 bytes of each entry read as 0x3030: type 3, offset 0x030. Equal offsets fold to
    // 0X30 .. 0X30 with stride 0, and the line ends in CRLF.
    EXPECT_NE(text.find("    3     HIGHLOW                         0X30 .. 0X30 (2097152 entries, stride 0)\r\n"), std::string::npos);
    EXPECT_NE(text.find("    [truncated: the walk's cap of blocks or entries is reached]"), std::string::npos);
}

// Size 41 is 36 + 5: three whole 12-byte entries and five leftover bytes. The text notes the
// leftover bytes without marking the part truncated.
TEST(ExceptionsPart, X64EntriesAndASizeNotAMultipleOf12Noted) {
    std::string expected = PartHead("EXCEPTION TABLE") + CrLf({
                "  Directory at RVA 0X4000, Size 41",
        "",
        "  3 entries of 12 bytes (RUNTIME_FUNCTION)",
        "",
        "  Size is not a multiple of 12: the last 5 bytes are not an entry.",
        "",
        "  Entries",
        "",
        "  BeginAddress        EndAddress          UnwindInfoAddress",
        Dashes(),
        "  0X1000              0X1010              0X5000",
        "  0X1010              0X1020              0X5008",
        "  0X1020              0X1030              0X5008",
        "",
        Equals(),
    });
    // The same image and LayoutChoice::Auto are read again below for the JSON entries.
    EXPECT_EQ(ReportOf(PdataBuilder(5).Build(), kPartExceptions, LayoutChoice::Auto), expected);

    rapidjson::Document document = JsonOf(PdataBuilder(5).Build(), kPartExceptions, LayoutChoice::Auto);
    const rapidjson::Value& entries = document["exceptions"]["functions"];
    ASSERT_EQ(entries.Size(), 3u);
    EXPECT_EQ(entries[2]["BeginAddress"].GetUint(), 0x1020u);
    EXPECT_EQ(entries[2]["EndAddress"].GetUint(), 0x1030u);
    EXPECT_EQ(entries[2]["UnwindInfoAddress"].GetUint(), 0x5008u);
}

TEST(ExceptionsPart, OtherMachinesShowTheDirectoryAndDoNotReadIt) {
    Bytes image = CaseNamed("pdata-i386.dll");
    std::string expected = PartHead("EXCEPTION TABLE") + CrLf({
                "  Directory at RVA 0X4000, Size 36",
        "",
        "  Machine 0X14c is not x64: the layout of its exception directory is not read.",
        "",
        Equals(),
    });
    // The directory points at .reloc bytes. The text shows only the directory and the machine
    // note, and the JSON lists no functions.
    EXPECT_EQ(ReportOf(image, kPartExceptions), expected);
    EXPECT_EQ(JsonOf(image, kPartExceptions)["exceptions"]["functions"].Size(), 0u);
}

TEST(ExceptionsPart, ATableRunningPastTheFileEndsMarked) {
    Bytes image = CaseNamed("pe32plus-pdata-huge-size.dll");
    // The .pdata section's 0x200 bytes hold 42 whole entries.
    EXPECT_NE(ReportOf(image, kPartExceptions, LayoutChoice::Auto).find("[truncated: the file ends after entry 42]"),
              std::string::npos);
    rapidjson::Document document = JsonOf(image, kPartExceptions, LayoutChoice::Auto);
    // 0x200 / 12 is 42 whole entries with 8 bytes left, so the JSON holds 42 functions and the
    // part carries the truncated mark.
    EXPECT_EQ(document["exceptions"]["functions"].Size(), 42u);
    EXPECT_TRUE(document["exceptions"]["truncated"].GetBool());
    // The 41-byte directory's leftover bytes lie inside the file, so that part carries no
    // truncated member.
    EXPECT_FALSE(JsonOf(PdataBuilder(5).Build(), kPartExceptions, LayoutChoice::Auto)["exceptions"].HasMember("truncated"));
}

// -s full: the seven parts as the default report has them, byte for byte,
// then every optional part in the table's order.
TEST(FullSelection, HoldsTheDefaultReportThenEveryOptionalPart) {
    Bytes image = RelocatedBuilder().Build();
    std::string all = ReportOf(image, kDefaultParts);
    std::string full = ReportOf(image, FullReportMask());
    ASSERT_GT(full.size(), all.size());
    // The full report must open with the default report, byte for byte.
    EXPECT_EQ(full.substr(0, all.size()), all);
    size_t from = all.size();
    for (const char* title : {"BASE RELOCATIONS", "EXCEPTION TABLE", "SECTION INFORMATION", "OVERLAY"}) {
        // Each search starts from the last banner found, so the loop checks the order of the
        // parts, not just their presence.
        size_t at = full.find(Banner(title), from);
        EXPECT_NE(at, std::string::npos) << title;
        from = at;
    }
    // Every optional part's bit is in the full mask, and the next check confirms all default bits
    // are too.
    for (const ReportPart& part : OptionalPartTable()) EXPECT_EQ(FullReportMask() & part.bit, part.bit) << part.name;
    EXPECT_EQ(FullReportMask() & kDefaultParts, uint32_t{kDefaultParts});
}

}  // namespace
}  // namespace tabrix::testing
