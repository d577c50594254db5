// The text columns: number texts, row formatters, file size, banner
// and the writer's ceiling.
#include <gtest/gtest.h>

#include "platform/file_api.h"
#include "report/text/text_columns.h"
#include "tests/test_support.h"

namespace tabrix {
namespace {

using testing::ScratchDir;

// HexNumber writes an uppercase "0X" and lowercase digits, DosHexNumber a lowercase "0x"; neither
// pads, so zero is "0X0" or "0x0".
TEST(NumberTexts, HexStyles) {
    EXPECT_EQ(HexNumber(0), "0X0");
    EXPECT_EQ(HexNumber(0x14C), "0X14c");
    EXPECT_EQ(HexNumber(0xFFFFFFFF), "0Xffffffff");
    EXPECT_EQ(DosHexNumber(0x5A4D), "0x5a4d");
    EXPECT_EQ(DosHexNumber(0), "0x0");
}

TEST(FormatFileSize, UnitBoundaries) {
    struct Case {
        uint32_t size;
        const char* text;
    } cases[] = {
        {0, "0 Bytes"},
        {512, "512 Bytes"},
        {1023, "1023 Bytes"},
        {1024, "1.000000 KB"},
        {48640, "47.500000 KB"},
        {1048575, "1023.999023 KB"},
        {1048576, "1.000000 MB"},
        {1073741823, "1023.999999 MB"},
        {1073741824, "1.000000 GB"},
        {0xFFFFFFFF, "4.000000 GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatFileSize(c.size), c.text) << c.size;
}

TEST(FormatFieldRow, PadsToColumnsFortyOneAndSeventyFive) {
    // "  Machine" is 9 characters and 32 spaces bring it to 41; "0X14c" is 5 and 29 spaces bring
    // it to 34, so the remark starts at column 75.
    EXPECT_EQ(FormatFieldRow("  Machine", "0X14c", "Run in X86 Systems."),
              "  Machine" + std::string(32, ' ') + "0X14c" + std::string(29, ' ') + "Run in X86 Systems.\r\n");
    // Without a remark a single space stands in its place.
    EXPECT_EQ(FormatFieldRow("  NumberOfSections", "0X4"),
              "  NumberOfSections" + std::string(23, ' ') + "0X4" + std::string(31, ' ') + " \r\n");
}

TEST(FormatFieldRow, TextsAsWideOrWiderThanTheirColumnGetNoPadding) {
    std::string name41(41, 'n');
    std::string value34(34, 'v');
    // Texts exactly as wide as their columns get no spaces at all.
    EXPECT_EQ(FormatFieldRow(name41, value34, "r"), name41 + value34 + "r\r\n");
    std::string name50(50, 'n');
    // Each column is padded by its own width rather than to a fixed position: after a 50-character
    // name the 3-character value still gets 31 spaces, so the remark starts at column 84.
    EXPECT_EQ(FormatFieldRow(name50, "0X1", "r"), name50 + "0X1" + std::string(31, ' ') + "r\r\n");
}

TEST(ExportAndImportRows, SecondColumnsOf68And66) {
    std::string exportRow = FormatExportRow("0X1010", "Alpha", "0X0");
    // The second column starts at 41 and the third at 109, so the export name column is 68 wide.
    EXPECT_EQ(exportRow.find("Alpha"), 41u);
    EXPECT_EQ(exportRow.find("0X0"), 109u);
    EXPECT_EQ(exportRow.substr(exportRow.size() - 2), "\r\n");
    std::string importRow = FormatImportRow("  0X205c", " ", "0X17");
    // The third column starts at 107 (41 plus 66); a " " remark at 107 and CR LF make the row 110
    // bytes long.
    EXPECT_EQ(importRow.find("0X17"), 107u);
    EXPECT_EQ(FormatImportRow("  0X2050", "GetTickCount", " ").size(), 108u + 2);
    std::string longName(70, 'x');
    // The 70-character name is wider than its 68 columns, so the third text follows it with no
    // space.
    EXPECT_EQ(FormatExportRow("0X1", longName, "0X2"), "0X1" + std::string(38, ' ') + longName + "0X2\r\n");
}

std::string WrittenBy(void (*write)(ReportWriter&), uint64_t ceiling, ReportStatus* status) {
    ScratchDir dir;
    std::string path = dir.Path("out.txt");
    platform::File file = platform::File::CreateForWriting(path.c_str());
    {
        // The writer lives in its own scope so it is destroyed before the file is closed and read
        // back.
        ReportWriter out(file, ceiling);
        write(out);
        *status = out.Finish();
    }
    file.Close();
    return testing::ReadText(path);
}

TEST(WriteBanner, FramesTheTitleAtColumn56) {
    ReportStatus status;
    std::string text = WrittenBy(
        [](ReportWriter& out) {
            WriteBanner(out, "DOS HEADER");
            WritePartEnd(out);
        },
        kReportCeiling, &status);
    EXPECT_EQ(status, ReportStatus::Written);
    std::string indent(56, ' ');
    EXPECT_EQ(text, "\r\n\r\n\r\n" + testing::Equals() + "\r\n" + indent + "==========\r\n" + indent +
                        "DOS HEADER\r\n" + indent + "==========\r\n" + testing::Equals() + "\r\n\r\n\r\n" +
                        testing::Equals());
}

// A report that reaches the ceiling keeps exactly its first bytes and
// says it was cut; one that fits exactly is whole.
TEST(ReportWriter, CeilingCutsAtExactlyItsSize) {
    auto write = [](ReportWriter& out) {
        // The loop checks Stopped so it ends once the ceiling is reached; without a ceiling it
        // writes 1000 × 10 = 10000 bytes.
        for (int i = 0; i < 1000 && !out.Stopped(); ++i) out.Write("0123456789");
    };
    ReportStatus status;
    // A ceiling of 4005 falls inside a chunk: 400 whole chunks, then the first five bytes of the
    // next one.
    std::string cut = WrittenBy(write, 4005, &status);
    EXPECT_EQ(status, ReportStatus::Cut);
    ASSERT_EQ(cut.size(), 4005u);
    EXPECT_EQ(cut.substr(4000), "01234");

    // A ceiling equal to the full 10000 bytes yields Written, not Cut.
    std::string whole = WrittenBy(write, 10000, &status);
    EXPECT_EQ(status, ReportStatus::Written);
    EXPECT_EQ(whole.size(), 10000u);
    EXPECT_EQ(whole.substr(0, 4005), cut);
}

TEST(ReportWriter, StopsAtOnceWhenTheFileIsNotOpen) {
    // The folder does not exist, so the file never opens and the writer is stopped before its
    // first write.
    platform::File missing = platform::File::CreateForWriting("/nonexistent/tabrix/out.txt");
    ReportWriter out(missing);
    EXPECT_TRUE(out.Stopped());
    out.Write("text");
    EXPECT_EQ(out.Finish(), ReportStatus::WriteFailed);
}

}  // namespace
}  // namespace tabrix
