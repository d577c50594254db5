// The DOS HEADER and FILE HEADER sections, compared whole with their
// golden texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "image/image_file.h"
#include "report/report_parts.h"
#include "tests/test_support.h"

namespace tabrix::testing {
namespace {

// The lines of the characteristics block that look empty: the remark
// indent and nothing after it.
const std::string kRemarkIndentLine(75, ' ');

// The expected DOS HEADER body for a builder image: every field at the builder's value except the
// four passed in. Each row is followed by an empty line, and the section closes with two empty
// lines and the Equals rule. The two reserved-word rows take comma-joined lists with no spaces.
std::string DosHeaderBody(const std::string& reservedWords, const std::string& oemIdentifier,
                          const std::string& moreReservedWords, const std::string& newHeader) {
    return CrLf({
        "  Magic number                           : 0x5a4d",
        "",
        "  Bytes on last page of file             : 0x90",
        "",
        "  Pages in file                          : 0x3",
        "",
        "  Relocations                            : 0x0",
        "",
        "  Size of header in paragraphs           : 0x4",
        "",
        "  Minimum extra paragraphs needed        : 0x0",
        "",
        "  Maximum extra paragraphs needed        : 0xffff",
        "",
        "  Initial (relative) SS value            : 0x0",
        "",
        "  Initial SP value                       : 0xb8",
        "",
        "  CheckSum                               : 0x0",
        "",
        "  Initial IP value                       : 0x0",
        "",
        "  Initial (relative) CS value            : 0x0",
        "",
        "  File address of relocation table       : 0x40",
        "",
        "  Overlay number                         : 0x0",
        "",
        "  Reserved words                         : " + reservedWords,
        "",
        "  OEM identifier                         : " + oemIdentifier,
        "",
        "  OEM information                        : 0x0",
        "",
        "  Reserved words                         : " + moreReservedWords,
        "",
        "  File address of new exe header         : " + newHeader,
        "",
        "",
        Equals(),
    });
}

// Only e_lfanew is set. Every reserved word is zero, so each prints as 0x0: four in the first
// list, ten in the second.
TEST(DosHeaderSection, TypicalImage) {
    PeBuilder builder;
    builder.dos.e_lfanew = 0xe8;
    std::string expected = Banner("DOS HEADER") +
                           DosHeaderBody("0x0,0x0,0x0,0x0", "0x0", "0x0,0x0,0x0,0x0,0x0,0x0,0x0,0x0,0x0,0x0", "0xe8");
    // The whole section text is compared, so any change to padding, row order or blank lines fails
    // here, not just a changed value.
    EXPECT_EQ(ReportOf(builder.Build(), kPartDosHeader), expected);
}

TEST(DosHeaderSection, WordListsInArrayOrderAndNewHeaderInFull) {
    PeBuilder builder;
    builder.dos.e_lfanew = 0x100;
    // The values have one to four hex digits, so the expected text shows no zero padding and
    // lowercase digits: 0xABCD prints as 0xabcd.
    const uint16_t reserved[4] = {1, 0x22, 0x333, 0xABCD};
    std::copy(std::begin(reserved), std::end(reserved), builder.dos.e_res);
    // Each of the ten words gets its own value, 0xF0 + i, so the list 0xf0 … 0xf9 can only match
    // if the words are printed in array order.
    for (int i = 0; i < 10; ++i) builder.dos.e_res2[i] = static_cast<uint16_t>(0xF0 + i);
    builder.dos.e_oemid = 0xBEEF;
    std::string expected =
        Banner("DOS HEADER") +
        DosHeaderBody("0x1,0x22,0x333,0xabcd", "0xbeef", "0xf0,0xf1,0xf2,0xf3,0xf4,0xf5,0xf6,0xf7,0xf8,0xf9", "0x100");
    EXPECT_EQ(ReportOf(builder.Build(), kPartDosHeader), expected);
}

// Four named sections make NumberOfSections read 0X4 in FileHeaderRows. Their addresses and flags
// are zero because this section does not show them.
PeBuilder FileHeaderImage(uint16_t machine, uint16_t characteristics) {
    PeBuilder builder;
    builder.fileHeader.Machine = machine;
    builder.fileHeader.Characteristics = characteristics;
    for (const char* name : {".text", ".rdata", ".data", ".reloc"}) builder.AddSection(name, 0, 0);
    return builder;
}

// The rows both FileHeaderSection tables share, from the heading to SizeOfOptionalHeader. Values
// print with an uppercase 0X and lowercase digits. A row with no remark keeps its trailing blanks
// up to the remark column rather than being trimmed. 0Xe0 is 224, the size of a PE32 optional
// header.
std::string FileHeaderRows(const std::string& machineRow) {
    return CrLf({
        FieldHeading(),
        Dashes(),
        "",
        machineRow,
        "",
        "  NumberOfSections                       0X4                                ",
        "",
        "  TimeDateStamp                          0X4a5bc60f                        Seconds elapsed since January 1, 1970, "
        "12:00:00 AM.",
        "",
        "  PointerToSymbolTable                   0X0                                ",
        "",
        "  NumberOfSymbols                        0X0                                ",
        "",
        "  SizeOfOptionalHeader                   0Xe0                               ",
        "",
        "",
    });
}

// One remark group per set flag, each closed by a line of the remark indent;
// a flag whose remark equals another's still gets its own group.
TEST(FileHeaderSection, OneRemarkGroupPerSetCharacteristicsFlag) {
    struct Case {
        uint16_t machine;
        std::string machineRow;
        uint16_t characteristics;
        std::string characteristicsBlock;
    };
    // 0x0102 sets bits 0x0002 and 0x0100, giving two groups in rising bit order. 0x8080 sets
    // 0x0080 and 0x8000, whose remarks are the same text, and still gives two groups. A remark too
    // long for its line wraps onto a line indented to column 75. After the last group's closing
    // line, one more indent line comes before the Equals rule.
    const Case cases[] = {
        {0x14C, "  Machine                                0X14c                             Run in X86 Systems.", 0x0102,
         CrLf({
             "  Characteristics                        0X102                             The file is executable (there "
             "are no unresolved",
             "                                                                           external references).",
             kRemarkIndentLine,
             "                                                                           The computer supports 32-bit "
             "words.",
             kRemarkIndentLine,
             kRemarkIndentLine,
             Equals(),
         })},
        {0x8664, "  Machine                                0X8664                            Run in X64 Systems.", 0x8080,
         CrLf({
             "  Characteristics                        0X8080                            The bytes of the word are "
             "reversed. This flag is",
             "                                                                           obsolete.",
             kRemarkIndentLine,
             "                                                                           The bytes of the word are "
             "reversed. This flag is",
             "                                                                           obsolete.",
             kRemarkIndentLine,
             kRemarkIndentLine,
             Equals(),
         })},
    };
    for (const Case& c : cases) {
        // Each case is labelled in hex, so a failure names the flags it tested.
        SCOPED_TRACE(::testing::Message() << "characteristics 0x" << std::hex << c.characteristics);
        std::string expected = Banner("FILE HEADER") + FileHeaderRows(c.machineRow) + c.characteristicsBlock;
        EXPECT_EQ(ReportOf(FileHeaderImage(c.machine, c.characteristics).Build(), kPartFileHeader), expected);
    }
}

TEST(FileHeaderSection, NoRemarkLeavesCharacteristicsLineOpenForTheSectionEnd) {
    struct Case {
        uint16_t machine;
        std::string machineRow;
        uint16_t characteristics;
        std::string characteristicsLine;
    };
    // Machine 0x200 has a remark while characteristics 0 has none, so the two rows are
    // independent. 0x1C0 and 0 give a machine row with only trailing blanks. In all three cases
    // the Characteristics line is followed directly by the Equals rule, with no indent lines.
    const Case cases[] = {
        {0x200, "  Machine                                0X200                             Run in Intel Itanium Systems.", 0,
         "  Characteristics                        0X0                               "},
        {0x1C0, "  Machine                                0X1c0                              ", 0x0040,
         "  Characteristics                        0X40                              "},
        {0, "  Machine                                0X0                                ", 0x0040,
         "  Characteristics                        0X40                              "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "machine 0x" << std::hex << c.machine << " characteristics 0x"
                                          << c.characteristics);
        // Unlike the remark cases, there is no kRemarkIndentLine between the characteristics line
        // and Equals.
        std::string expected =
            Banner("FILE HEADER") + FileHeaderRows(c.machineRow) + CrLf({c.characteristicsLine, Equals()});
        EXPECT_EQ(ReportOf(FileHeaderImage(c.machine, c.characteristics).Build(), kPartFileHeader), expected);
    }
}

// The value column is 34 characters wide. 0Xffffffff is 10 characters, so 24 blanks fill it, and
// one more blank stands where a remark would begin.
TEST(FileHeaderSection, WidestValueGetsTwentyFourBlanks) {
    PeBuilder builder = FileHeaderImage(0x14C, 0);
    builder.fileHeader.NumberOfSymbols = 0xFFFFFFFF;
    std::string report = ReportOf(builder.Build(), kPartFileHeader);
    // The match is anchored by CRLF on both sides, so it checks the whole line, including the
    // trailing blank.
    EXPECT_NE(report.find("\r\n  NumberOfSymbols                        0Xffffffff" + std::string(24, ' ') + " \r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace tabrix::testing
