// The damaged-image corpus: every case ends in the load failure recorded
// with it where it is built, or in a report whose sections are exactly those
// the damage gives, or in a report cut at its ceiling.
#include <gtest/gtest.h>

#include <cstring>

#include "run/report_run.h"
#include "image/image_file.h"
#include "report/report_parts.h"
#include "report/text/text_columns.h"
#include "tests/damaged_images.h"
#include "tests/golden_text.h"
#include "tests/test_support.h"
#include "report/write_report.h"

namespace tabrix::testing {
namespace {

constexpr uint32_t kHeaderSections =
    kPartDosHeader | kPartFileHeader | kPartOptionalHeader | kPartSectionHeaders;
constexpr uint32_t kTables = kPartExportTable | kPartImportTable;
constexpr uint64_t kSmallCeiling = 256 * 1024;

struct CeilingReport {
    ReportStatus status = ReportStatus::WriteFailed;
    std::string text;
};

// The report of a loadable image written with the given ceiling.
CeilingReport ReportWithCeiling(const Bytes& image, uint32_t sections, uint64_t ceiling) {
    ScratchDir dir;
    std::string input = dir.Path("image.dll"), output = dir.Path("report.txt");
    WriteBytes(input, image);
    CImageFile record;
    record.SetFileName(input.c_str());
    CeilingReport report;
    if (LoadImage(record) != LoadStep::None) return report;
    report.status = report::Write(ReportFormat::Text, record, output.c_str(), sections, ceiling);
    report.text = ReadText(output);
    return report;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string ExportHeading() {
    return "  Relative Virtual Address" + std::string(15, ' ') + "Function Name" + std::string(55, ' ') + "Ordinal";
}

const char* Step(LoadStep step) { return DescribeLoadStep(step); }

TEST(DamagedCorpus, TruncationFailsAtTheStepWhoseBytesAreMissing) {
    const Bytes sample = BuildSampleImage();
    size_t length = 0;
    for (; TruncatedSampleFailsAt(length) != LoadStep::None; ++length) {
        Bytes image = sample;
        Truncate(image, length);
        RunResult result;
        EXPECT_EQ(ReportOf(image, kDefaultParts, &result), "") << length;
        EXPECT_EQ(result.status, RunStatus::LoadFailed) << length;
        EXPECT_STREQ(Step(result.failedStep), Step(TruncatedSampleFailsAt(length))) << length;
    }
    // Every step fails for some length: the cut reaches each of them.
    EXPECT_EQ(length, SampleExportDirectoryOffset(sample) + sizeof(IMAGE_EXPORT_DIRECTORY));
}

TEST(DamagedCorpus, TruncationPastTheHeadersGivesACompleteReport) {
    const Bytes sample = BuildSampleImage();
    const std::string headerSections = ReportOf(sample, kHeaderSections);
    const std::string tables = ReportOf(sample, kTables);
    // Behind the last non-zero byte the file holds only padding, which the
    // walks treat as the end of the file treats them.
    size_t dataEnd = sample.size();
    while (dataEnd > 0 && sample[dataEnd - 1] == 0) --dataEnd;

    for (size_t length = SampleExportDirectoryOffset(sample) + 40; length <= sample.size(); ++length) {
        Bytes image = sample;
        Truncate(image, length);
        RunResult result;
        std::string report = ReportOf(image, kDefaultParts, &result);
        ASSERT_EQ(result.status, RunStatus::Written) << length;
        size_t dos = report.find(Banner("DOS HEADER"));
        size_t exports = report.find(Banner("EXPORT TABLE"));
        size_t imports = report.find(Banner("IMPORT TABLE"));
        ASSERT_TRUE(dos != std::string::npos && exports != std::string::npos && imports != std::string::npos)
            << length;
        EXPECT_EQ(report.substr(dos, exports - dos), headerSections) << length;
        EXPECT_TRUE(EndsWith(report, "\r\n" + Equals())) << length;
        if (length >= dataEnd) {
            EXPECT_EQ(report.substr(exports), tables) << length;
        }
    }
}

// Whether the bytes carry both signatures where the Windows loader looks:
// MZ at the start, PE\0\0 at e_lfanew.
bool HasPeSignatures(const Bytes& bytes) {
    if (bytes.size() < 64 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
    uint32_t lfanew = U32At(bytes, 60);
    return lfanew < bytes.size() && bytes.size() - lfanew >= 4 && U32At(bytes, lfanew) == 0x00004550u;
}

// Every damaged file whose load is recorded to fail: the run writes
// nothing and names that step, or refuses a file without the signatures
// as no PE image. A file without them is refused even when its headers
// would load.
TEST(DamagedCorpus, LoadFailsAtTheStepTheDamageReaches) {
    int refused = 0;
    for (const CorpusFile& file : DamagedCorpus()) {
        bool pe = HasPeSignatures(file.bytes);
        if (pe && (file.failedStep == LoadStep::None || file.name.rfind("truncated-", 0) == 0)) continue;
        RunResult result;
        std::string report = ReportOf(file.bytes, kDefaultParts, &result);
        // A sample cut inside its DOS header keeps its MZ: it is a damaged image.
        bool shortDosHeader = file.bytes.size() >= 2 && file.bytes.size() < 64 && file.bytes[0] == 'M' &&
                              file.bytes[1] == 'Z';
        if (!pe && !shortDosHeader) {
            EXPECT_NE(result.notPeImage, "") << file.name;
            ++refused;
        } else {
            EXPECT_EQ(result.notPeImage, "") << file.name;
            EXPECT_STREQ(Step(result.failedStep), Step(file.failedStep)) << file.name;
        }
        EXPECT_EQ(report, "") << file.name;
        EXPECT_EQ(result.status, RunStatus::LoadFailed) << file.name;
    }
    EXPECT_GT(refused, 10);
}

TEST(DamagedCorpus, SectionCountAboveTheRoomReportsTheFirst96Entries) {
    const uint32_t sections = kTables | kPartDosHeader | kPartOptionalHeader | kPartSectionHeaders;
    RunResult result;
    const std::string held = ReportOf(SampleWithSectionTable(96, 96), sections, &result);
    ASSERT_EQ(result.status, RunStatus::Written);
    size_t blocks = 0;
    for (size_t at = held.find("  Section Name:  "); at != std::string::npos; at = held.find("  Section Name:  ", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 96u);
    // Entry 97 lies over the export directory; walking it would change the tables.
    for (uint16_t count : {uint16_t{97}, uint16_t{0xFFFF}}) {
        EXPECT_EQ(ReportOf(SampleWithSectionTable(97, count), sections, &result), held) << count;
        EXPECT_EQ(result.status, RunStatus::Written) << count;
    }
}

TEST(DamagedCorpus, NoSectionsLeavesEveryRvaUnheld) {
    const Bytes image = SampleWithSectionTable(3, 0);
    EXPECT_EQ(ReportOf(image, kPartSectionHeaders), Banner("SECTION HEADER") + "\r\n" + Equals());

    // The export directory is the file's first 40 bytes; no row, no name.
    const std::string exports = ReportOf(image, kPartExportTable);
    EXPECT_EQ(exports, Banner("EXPORT TABLE") +
                           "  Characteristics                        :0X905a4d\r\n\r\n"
                           "  Time Date Stamp                        :0X3\r\n\r\n"
                           "  Major Version                          :0X4\r\n\r\n"
                           "  Minor Version                          :0X0\r\n\r\n"
                           "  Name                                   :0Xffff\r\n\r\n"
                           "  Base                                   :0Xb8\r\n\r\n"
                           "  Number Of Functions                    :0X0\r\n\r\n"
                           "  Number Of Names                        :0X40\r\n\r\n"
                           "  Address Of Functions                   :0X0\r\n\r\n"
                           "  Address Of Names                       :0X0\r\n\r\n"
                           "  Address Of Name Ordinal                :0X0\r\n\r\n\r\n"
                           "  Internal Name of the Module = \r\n\r\n" +
                           ExportHeading() + "\r\n" + Dashes() + "\r\n\r\n\r\n" + Equals());

    // The tables read as those of an image without either directory.
    Bytes withoutDirectories = SampleWithExportRva(0);
    SetU32(withoutDirectories, OptionalHeaderOffset(withoutDirectories, 96 + 8), 0);
    EXPECT_EQ(ReportOf(image, kTables), ReportOf(withoutDirectories, kTables));
}

TEST(DamagedCorpus, NegativeLfanewReadsAtTheStartAndOffsetsWrap) {
    // e_lfanew -1: the signature is read at offset 0, the file header at
    // (2^32 - 1 + 4) mod 2^32 = 3, the optional header at 23.
    const Bytes image = SampleWithLfanew(0xFFFFFFFFu);
    ScratchDir dir;
    WriteBytes(dir.Path("image.dll"), image);
    CImageFile record;
    record.SetFileName(dir.Path("image.dll").c_str());
    ASSERT_STREQ(Step(LoadImage(record).failedStep), Step(LoadStep::None));
    EXPECT_EQ(record.m_signature, U32At(image, 0));
    EXPECT_EQ(std::memcmp(&record.m_fileHeader, image.data() + 3, sizeof record.m_fileHeader), 0);
    EXPECT_EQ(std::memcmp(&record.m_optionalHeader, image.data() + 23, sizeof record.m_optionalHeader), 0);
    EXPECT_EQ(record.m_fileHeader.NumberOfSections, 0);

    // The Windows loader finds no PE signature there: the run refuses it.
    RunResult result;
    EXPECT_EQ(ReportOf(image, kDefaultParts, &result), "");
    EXPECT_EQ(result.status, RunStatus::LoadFailed);
    EXPECT_EQ(result.notPeImage, "e_lfanew (0xFFFFFFFF) points past the end of the file");

    // e_lfanew 2^31 loads every header from offset 0 when the file is long
    // enough for 96 section headers there (NumberOfSections is e_cblp).
    Bytes large = SampleWithSectionTable(96, 96);
    SetU32(large, 60, 0x80000000u);
    CeilingReport report = ReportWithCeiling(large, kDefaultParts, kSmallCeiling);
    EXPECT_NE(report.status, ReportStatus::WriteFailed);
    EXPECT_LE(report.text.size(), kSmallCeiling);
}

TEST(DamagedCorpus, LaterOfOverlappingSectionsDecides) {
    const std::string expected = Replaced(ReportOf(BuildSampleImage(), kPartExportTable), "Alpha", "Omega");
    EXPECT_EQ(ReportOf(OverlappingSections(), kPartExportTable), expected);
}

TEST(DamagedCorpus, SectionWhoseEndWrapsHoldsNoRva) {
    // Without a section holding its RVA, the export directory is the file's
    // first 40 bytes, as in an image without one.
    const std::string unheld = ReportOf(SampleWithExportRva(0), kTables);
    EXPECT_EQ(ReportOf(WrappingSection(0x50), kTables), unheld);
    EXPECT_EQ(ReportOf(WrappingSection(0xFFFFFF10u), kTables), unheld);
    // A raw-data offset of 2^31 or more cannot be positioned to: read at 0.
    EXPECT_EQ(ReportOf(RawPointerPastSignedRange(), kTables), unheld);
}

TEST(DamagedCorpus, ExportCursorsWrapModulo2To32) {
    // Two rows below 2^32 (held by no section), then two from the section
    // at RVA 0. A name RVA of 0 is held there too and reads as "@".
    const std::string rows = FormatExportRow("0X0", "@", "0X0") + "\r\n" + FormatExportRow("0X0", "@", "0X0") +
                             "\r\n" + FormatExportRow("0X40", "Wrapped", "0X40") + "\r\n" +
                             FormatExportRow("0X48", "Around", "0X0") + "\r\n";
    RunResult result;
    std::string report = ReportOf(WrappingExportCursors(), kPartExportTable, &result);
    EXPECT_EQ(result.status, RunStatus::Written);
    EXPECT_TRUE(EndsWith(report, ExportHeading() + "\r\n" + Dashes() + "\r\n\r\n" + rows + "\r\n" + Equals()))
        << report;
}

TEST(DamagedCorpus, EndlessExportListIsCutAtTheCeiling) {
    CeilingReport report = ReportWithCeiling(EndlessExports(), kDefaultParts, kSmallCeiling);
    EXPECT_EQ(report.status, ReportStatus::Cut);
    EXPECT_EQ(report.text.size(), kSmallCeiling);
    // Up to its second row the report is the sample's, but for the count.
    std::string sample = ReportOf(BuildSampleImage(), kDefaultParts);
    std::string secondRow = FormatExportRow("0X1020", "Beta", "0X1") + "\r\n";
    sample = Replaced(sample.substr(0, sample.find(secondRow) + secondRow.size()),
                      "Number Of Functions                    :0X2\r\n",
                      "Number Of Functions                    :0Xffffffff\r\n");
    EXPECT_EQ(report.text.substr(0, sample.size()), sample);
}

TEST(DamagedCorpus, FloodOfFfBytesAfterTheHeadersIsCutAtTheCeiling) {
    const Bytes image = FloodAfterHeaders(4u << 20);
    RunResult result;
    EXPECT_EQ(ReportOf(image, kHeaderSections, &result), ReportOf(BuildSampleImage(), kHeaderSections));
    EXPECT_EQ(result.status, RunStatus::Written);
    // 0xFFFFFFFF export rows; an import directory of 0xFF records up to the
    // end of the file, each with the thunks read from the file's start.
    for (uint32_t sections : {uint32_t{kPartExportTable}, uint32_t{kPartImportTable}}) {
        CeilingReport report = ReportWithCeiling(image, sections, kSmallCeiling);
        EXPECT_EQ(report.status, ReportStatus::Cut) << sections;
        EXPECT_EQ(report.text.size(), kSmallCeiling) << sections;
    }
}

TEST(DamagedCorpus, WalksEndAtTheEndOfTheFileAsAtATerminator) {
    for (const Unterminated& c : UnterminatedCases()) {
        RunResult result;
        std::string cut = ReportOf(c.cut, kTables, &result);
        EXPECT_EQ(result.status, RunStatus::Written) << c.name;
        EXPECT_EQ(cut, ReportOf(c.padded, kTables)) << c.name;
        for (const std::string& text : c.shownTexts) {
            EXPECT_NE(cut.find(text), std::string::npos) << c.name << ": " << text;
        }
        if (c.readsAsTheSample) {
            EXPECT_EQ(cut, ReportOf(BuildSampleImage(), kTables)) << c.name;
        }
    }
}

TEST(DamagedCorpus, OverlongNameIsCutTo255Bytes) {
    std::string report = ReportOf(OverlongModuleName(), kPartExportTable);
    EXPECT_NE(report.find("  Internal Name of the Module = " + std::string(255, 'A') + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tabrix::testing
