// The EXPORT TABLE and IMPORT TABLE sections, compared whole with the
// report text they must give, and the report ceiling that ends a listing a
// damaged directory would make endless.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/image_file.h"
#include "report/report_parts.h"
#include "report/report_status.h"
#include "tests/pe_builder.h"
#include "tests/test_support.h"
#include "report/write_report.h"

namespace tabrix {
namespace {

using testing::Banner;
using testing::Bytes;
using testing::CrLf;
using testing::Dashes;
using testing::Equals;
using testing::FieldHeading;
using testing::FieldRow;
using testing::Pad;
using testing::PeBuilder;
using testing::ReportOf;
using testing::Row;

// The thunk column heading. ImportBlock puts it above the rows of every block.
const std::string kThunkHeading =
    "  Address of the Function                Importing Function Name                                          "
    "Ordinal(If Present)";
// The export column heading. Its Function Name column is 68 wide, while the name column of import
// rows is 66 wide.
const std::string kExportHeading =
    "  Relative Virtual Address               Function Name                                                       "
    "Ordinal";

// No export or import directory is set, so the tests that use this image get their directory
// records read from the start of the file.
PeBuilder OneSectionImage() {
    PeBuilder builder;
    builder.AddSection(".text", 0x1000, 0x60000020).data.assign(0x30, 0xC3);
    return builder;
}

// AddExports lays out the directory at 0x2000, the function array at 0x2028, the names at 0x2030,
// the name indexes at 0x2038 and the module name at 0x203c.
TEST(ExportTableSection, ListsTheDirectoryTheModuleNameAndOneRowPerFunction) {
    PeBuilder builder;
    builder.AddSection(".rdata", 0x2000, 0x40000040);
    builder.AddExports(0x2000, "sample.dll", {{"Alpha", 0x1010}, {"Beta", 0x1020}});

    // The Ordinal column shows 0X0 and 0X1 although Base is 1, so the column does not add Base.
    EXPECT_EQ(ReportOf(builder.Build(), kPartExportTable),
              Banner("EXPORT TABLE") +
                  CrLf({
                      "  Characteristics                        :0X0",
                      "",
                      "  Time Date Stamp                        :0X4a5bc60f",
                      "",
                      "  Major Version                          :0X0",
                      "",
                      "  Minor Version                          :0X0",
                      "",
                      "  Name                                   :0X203c",
                      "",
                      "  Base                                   :0X1",
                      "",
                      "  Number Of Functions                    :0X2",
                      "",
                      "  Number Of Names                        :0X2",
                      "",
                      "  Address Of Functions                   :0X2028",
                      "",
                      "  Address Of Names                       :0X2030",
                      "",
                      "  Address Of Name Ordinal                :0X2038",
                      "",
                      "",
                      "  Internal Name of the Module = sample.dll",
                      "",
                      "  Relative Virtual Address               Function Name                                    "
                      "                   Ordinal",
                      Dashes(),
                      "",
                      "0X1010                                   Alpha                                            "
                      "                   0X0",
                      "",
                      "0X1020                                   Beta                                             "
                      "                   0X1",
                      "",
                      "",
                      Equals(),
                  }));
}

// The common DOS header read as the eleven fields; the module name at RVA
// 0xffff, which no section holds, is empty; NumberOfFunctions 0 lists no
// rows.
std::string DosHeaderAsExportDirectory(const std::string& numberOfFunctions) {
    // The fields come from DOS header bytes 0-43. Bytes 0-3 "MZ", 0x90, 0 give 0x905a4d, e_cp
    // gives 3, e_cparhdr gives 4, e_maxalloc gives Name 0xffff, e_sp gives Base 0xb8 and e_lfarlc
    // gives Number Of Names 0x40. Bytes 20-23 differ between tests, so the caller passes them as
    // text.
    return Banner("EXPORT TABLE") + CrLf({
                                        "  Characteristics                        :0X905a4d",
                                        "",
                                        "  Time Date Stamp                        :0X3",
                                        "",
                                        "  Major Version                          :0X4",
                                        "",
                                        "  Minor Version                          :0X0",
                                        "",
                                        "  Name                                   :0Xffff",
                                        "",
                                        "  Base                                   :0Xb8",
                                        "",
                                        "  Number Of Functions                    :" + numberOfFunctions,
                                        "",
                                        "  Number Of Names                        :0X40",
                                        "",
                                        "  Address Of Functions                   :0X0",
                                        "",
                                        "  Address Of Names                       :0X0",
                                        "",
                                        "  Address Of Name Ordinal                :0X0",
                                        "",
                                        "",
                                        "  Internal Name of the Module = ",
                                        "",
                                        kExportHeading,
                                        Dashes(),
                                        "",
                                    });
}

TEST(ExportTableSection, WithoutAnExportDirectoryListsTheFilesFirstBytes) {
    // With Number Of Functions 0 no row follows the heading: only the closing empty lines and the
    // row of equals signs.
    EXPECT_EQ(ReportOf(OneSectionImage().Build(), kPartExportTable),
              DosHeaderAsExportDirectory("0X0") + CrLf({"", "", Equals()}));
}

// e_ip and e_cs read as NumberOfFunctions: 2^32 - 1 rows, each of slots no
// section holds. The ceiling ends the report, which keeps exactly the bytes
// below it.
TEST(ExportTableSection, AHugeFunctionCountEndsAtTheReportCeiling) {
    Bytes bytes = OneSectionImage().Build();
    // Offset 20 is where this section reads Number Of Functions.
    testing::SetU32(bytes, 20, 0xFFFFFFFF);
    // Address Of Functions is 0, and no section holds that RVA, so every row reads 0X0 with an
    // empty name and ordinal 0X0.
    std::string row = Pad("0X0", 41) + Pad("", 68) + "0X0\r\n\r\n";
    // The extra CR LF is the empty line before the first row. Rows are added until the text is
    // longer than any ceiling compared below.
    std::string uncut = DosHeaderAsExportDirectory("0Xffffffff") + "\r\n";
    while (uncut.size() < 20000) uncut += row;

    testing::ScratchDir dir;
    std::string input = dir.Path("huge.dll"), output = dir.Path("report.txt");
    testing::WriteBytes(input, bytes);
    CImageFile image;
    image.SetFileName(input.c_str());
    ASSERT_EQ(LoadImage(image), LoadStep::None);
    // A ceiling of 0 keeps none of the report: the file is empty and the status is Cut.
    EXPECT_EQ(report::Write(ReportFormat::Text, image, output.c_str(), kDefaultParts & ~kPartImportTable, 0),
              ReportStatus::Cut);
    EXPECT_EQ(testing::ReadText(output), "");
    // The export section comes first, so a ceiling of 12345 cuts it partway through a row, before
    // any import text; the file holds exactly the first 12345 bytes.
    EXPECT_EQ(report::Write(ReportFormat::Text, image, output.c_str(), kPartExportTable | kPartImportTable, 12345),
              ReportStatus::Cut);
    EXPECT_EQ(testing::ReadText(output), uncut.substr(0, 12345));

    // The whole run, at the real ceiling.
    RunResult result;
    // Without an explicit ceiling the run stops at kReportCeiling, with a report of exactly that
    // length.
    std::string report = ReportOf(bytes, kPartExportTable, &result);
    EXPECT_EQ(result.status, RunStatus::Cut);
    EXPECT_EQ(report.size(), kReportCeiling);
    EXPECT_EQ(report.substr(0, uncut.size()), uncut);
}

std::string ImportRow(const std::string& address, const std::string& name, const std::string& ordinal) {
    // The address column is padded to 41 and the name column to 66. The ordinal is not padded, and
    // callers put the two leading spaces into the address.
    return Pad(address, 41) + Pad(name, 66) + ordinal;
}

TEST(ImportTableSection, ListsEachDescriptorItsModuleAndItsThunks) {
    PeBuilder builder;
    builder.AddSection(".idata", 0x2000, 0xC0000040);
    // AddImports writes the address arrays at 0x2000 and 0x200c, the descriptors at 0x2014 and
    // 0x2028 with a terminator at 0x203c, and the lookup arrays at 0x2050 and 0x205c.
    builder.AddImports(0x2000, {{"KERNEL32.dll", {{"GetTickCount"}, {"Sleep"}}}, {"WS2_32.dll", {{"", 0x17}}}});
    // The descriptors lie at 0x2014 and 0x2028; their names move to 0x20a0
    // and 0x20ae, and the second gets ForwarderChain 0xFFFFFFFF.
    builder.PutU32(0x2014 + 12, 0x20a0);
    // ForwarderChain 0xFFFFFFFF gives the remark "No forward chain"; the value 0 gives "Forward
    // chain is there".
    builder.PutU32(0x2028 + 8, 0xFFFFFFFF);
    builder.PutU32(0x2028 + 12, 0x20ae);
    // "KERNEL32.dll" and its terminator take 13 bytes, 0x20a0 to 0x20ac, so the second name can
    // start at 0x20ae.
    builder.PutString(0x20a0, "KERNEL32.dll");
    builder.PutString(0x20ae, "WS2_32.dll");

    // Each row's address is the RVA of a lookup entry. Named imports leave the ordinal column
    // empty, and the ordinal import 0x17 leaves the name empty. The second block opens with a row
    // of dashes.
    EXPECT_EQ(
        ReportOf(builder.Build(), kPartImportTable),
        Banner("IMPORT TABLE") +
            CrLf({
                FieldHeading(),
                Dashes(),
                "",
                "",
                "  Original First Thunk                   0X2050                            RVA to original unbound "
                "Import Address Table",
                "",
                "  Time Date Stamp                        0X0                               Not bound",
                "",
                "  Forwarder Chain                        0X0                               Forward chain is there",
                "",
                "  Name                                   0X20a0                            RVA to name of the module",
                "",
                "  First Thunk                            0X2000                            RVA to IAT(if bound this "
                "IAT has actual addresses)",
                "",
                "",
                "",
                "  Name of importing Module = KERNEL32.dll",
                "",
                "  Address of the Function                Importing Function Name                                  "
                "        Ordinal(If Present)",
                Dashes(),
                "",
                "  0X2050                                 GetTickCount                                             "
                "          ",
                "",
                "  0X2054                                 Sleep                                                    "
                "          ",
                "",
                Dashes(),
                "",
                "",
                "",
                Dashes(),
                FieldHeading(),
                Dashes(),
                "",
                "",
                "  Original First Thunk                   0X205c                            RVA to original unbound "
                "Import Address Table",
                "",
                "  Time Date Stamp                        0X0                               Not bound",
                "",
                "  Forwarder Chain                        0Xffffffff                        No forward chain",
                "",
                "  Name                                   0X20ae                            RVA to name of the module",
                "",
                "  First Thunk                            0X200c                            RVA to IAT(if bound this "
                "IAT has actual addresses)",
                "",
                "",
                "",
                "  Name of importing Module = WS2_32.dll",
                "",
                "  Address of the Function                Importing Function Name                                  "
                "        Ordinal(If Present)",
                Dashes(),
                "",
                "  0X205c                                                                                          "
                "         0X17",
                "",
                Dashes(),
                "",
                "",
                "",
                "",
                Equals(),
            }));
}

// One descriptor row of the expected text: the value as printed and its remark.
struct Field {
    std::string value;
    std::string remark;
};

// One block: its head, five descriptor rows, the module name, the thunk
// heading, the thunk rows and the block end, each line ending in CR LF.
std::string ImportBlock(bool first, const std::vector<Field>& fields, const std::string& module,
                        const std::vector<std::string>& rows) {
    // Ordered as the descriptor's fields, so fields[i] gets kLabels[i].
    static const char* const kLabels[] = {"  Original First Thunk", "  Time Date Stamp", "  Forwarder Chain",
                                          "  Name", "  First Thunk"};
    // Only blocks after the first open with a row of dashes, as in the expected text of
    // ListsEachDescriptorItsModuleAndItsThunks.
    std::string block = first ? "" : Dashes() + "\r\n";
    block += FieldHeading() + "\r\n" + Dashes() + "\r\n\r\n\r\n";
    for (size_t i = 0; i < fields.size(); ++i) {
        block += FieldRow(kLabels[i], fields[i].value, fields[i].remark);
        if (i == 4) block += "\r\n\r\n";  // the last row is followed by two more empty lines
    }
    block += "  Name of importing Module = " + module + "\r\n\r\n";
    block += kThunkHeading + "\r\n" + Dashes() + "\r\n\r\n";
    // Each row is followed by an empty line. The block closes with dashes and three empty lines;
    // the caller adds the section's last empty line and its row of equals signs.
    for (const std::string& row : rows) block += row + "\r\n\r\n";
    return block + Dashes() + "\r\n\r\n\r\n\r\n";
}

// The remarks whose text does not depend on the value.
const char kUnbound[] = "RVA to original unbound Import Address Table";
const char kNameRemark[] = "RVA to name of the module";
const char kIatRemark[] = "RVA to IAT(if bound this IAT has actual addresses)";

// Without an import directory the records come from the start of the file:
// the DOS header's bytes 0-19 and 20-39, then zeros. The first names
// thunks at RVA 0x905a4d, the second at FirstThunk 0; no section holds
// either, so both list the DOS header read as thunks from the file's start,
// with names no section holds.
TEST(ImportTableSection, WithoutAnImportDirectoryListsTheFilesFirstRecords) {
    std::vector<std::string> firstRows, secondRows;
    // Read as thunks, the DOS header gives 0x905a4d, 3, 4, 0xffff and 0xb8 before a zero, so each
    // block has five rows, 4 bytes apart.
    const char* const addresses[] = {"0X905a4d", "0X905a51", "0X905a55", "0X905a59", "0X905a5d"};
    // The second record has OriginalFirstThunk 0, so its rows are listed from FirstThunk 0 and
    // their addresses are offsets 0 to 0x10.
    const char* const offsets[] = {"0X0", "0X4", "0X8", "0Xc", "0X10"};
    for (int i = 0; i < 5; ++i) {
        // The values are RVAs that no section holds, so the names are empty. A row without an
        // ordinal ends in a single space.
        firstRows.push_back(ImportRow(std::string("  ") + addresses[i], "", " "));
        secondRows.push_back(ImportRow(std::string("  ") + offsets[i], "", " "));
    }
    // The module names are empty because no section holds RVA 0xffff or RVA 0.
    std::string expected =
        Banner("IMPORT TABLE") +
        ImportBlock(true,
                    {{"0X905a4d", kUnbound},
                     {"0X3", "Date/Time stamp of DLL bound to (Old BIND)"},
                     {"0X4", "Forward chain is there"},
                     {"0Xffff", kNameRemark},
                     {"0Xb8", kIatRemark}},
                    "", firstRows) +
        ImportBlock(false,
                    {{"0X0", "Null import Descriptor"},
                     {"0X40", "Date/Time stamp of DLL bound to (Old BIND)"},
                     {"0X0", "Forward chain is there"},
                     {"0X0", kNameRemark},
                     {"0X0", kIatRemark}},
                    "", secondRows) +
        "\r\n" + Equals();
    EXPECT_EQ(ReportOf(OneSectionImage().Build(), kPartImportTable), expected);
}

// A descriptor without a lookup array lists its address array, counting the
// addresses from FirstThunk; a module with an empty array gets no rows; the
// time stamp remarks follow the value.
TEST(ImportTableSection, ListsTheAddressArrayWithoutLookupArrayAndNoRowsForAnEmptyOne) {
    PeBuilder builder;
    builder.AddSection(".idata", 0x2000, 0xC0000040);
    builder.AddImports(0x2000, {{"A.dll", {{"", 5}, {"Run"}}}, {"B.dll", {}}});
    // Address arrays at 0x2000 and 0x200c, descriptors at 0x2010 and 0x2024,
    // lookup arrays at 0x204c and 0x2058, module names at 0x2062 and 0x2068.
    builder.PutU32(0x2010, 0);                 // OriginalFirstThunk
    // 0xFFFFFFFF gives the New BIND remark, the non-zero 0x12345678 below gives Old BIND, and 0
    // gives "Not bound".
    builder.PutU32(0x2010 + 4, 0xFFFFFFFF);    // TimeDateStamp
    builder.PutU32(0x2024 + 4, 0x12345678);
    // Any ForwarderChain other than 0xFFFFFFFF, here 5, still gives "Forward chain is there".
    builder.PutU32(0x2024 + 8, 0x5);           // ForwarderChain
    const char kBound[] = "Bound and read DateTime stamp in the Bound Import Table (New BIND)";

    std::string expected =
        Banner("IMPORT TABLE") +
        ImportBlock(true,
                    {{"0X0", "Null import Descriptor"},
                     {"0Xffffffff", kBound},
                     {"0X0", "Forward chain is there"},
                     {"0X2062", kNameRemark},
                     {"0X2000", kIatRemark}},
                    "A.dll", {ImportRow("  0X2000", " ", "0X5"), ImportRow("  0X2004", "Run", " ")}) +
        ImportBlock(false,
                    {{"0X2058", kUnbound},
                     {"0X12345678", "Date/Time stamp of DLL bound to (Old BIND)"},
                     {"0X5", "Forward chain is there"},
                     {"0X2068", kNameRemark},
                     {"0X200c", kIatRemark}},
                    "B.dll", {}) +
        "\r\n" + Equals();
    EXPECT_EQ(ReportOf(builder.Build(), kPartImportTable), expected);
}

TEST(ImportTableSection, ALongListingEndsAtTheReportCeiling) {
    PeBuilder builder;
    builder.AddSection(".idata", 0x2000, 0xC0000040);
    std::vector<testing::ImportedFunction> functions;
    // 2000 ordinal imports per module, so each of the two modules lists 2000 rows.
    for (int i = 0; i < 2000; ++i) functions.push_back({"", static_cast<uint16_t>(i)});
    builder.AddImports(0x2000, {{"A.dll", functions}, {"B.dll", functions}});

    testing::ScratchDir dir;
    std::string input = dir.Path("long.dll"), output = dir.Path("report.txt");
    testing::WriteBytes(input, builder.Build());
    CImageFile image;
    image.SetFileName(input.c_str());
    ASSERT_EQ(LoadImage(image), LoadStep::None);
    // Without a ceiling argument the whole listing is written and the status is Written.
    ASSERT_EQ(report::Write(ReportFormat::Text, image, output.c_str(), kPartImportTable), ReportStatus::Written);
    std::string uncut = testing::ReadText(output);
    // At about 115 bytes per row, each module adds some 230000 bytes.
    ASSERT_GT(uncut.size(), 300000u);

    // A ceiling of 5000 cuts inside A.dll's rows and one of 250000 inside B.dll's; each keeps
    // exactly the uncut text's first bytes.
    for (uint64_t ceiling : {uint64_t{5000}, uint64_t{250000}}) {
        EXPECT_EQ(report::Write(ReportFormat::Text, image, output.c_str(), kPartImportTable, ceiling), ReportStatus::Cut);
        EXPECT_EQ(testing::ReadText(output), uncut.substr(0, ceiling)) << "ceiling " << ceiling;
    }
}

}  // namespace
}  // namespace tabrix
