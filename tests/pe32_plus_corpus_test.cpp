// The Auto reading over the damaged corpus: a PE32 image whose optional
// header is 224 bytes gives exactly the default report; damaged PE32+
// images end their walks where their bytes do. (Where each damaged image
// stops, in each reading, is the table of full_report_corpus_test.)
#include <gtest/gtest.h>

#include <string>

#include "image/image_file.h"
#include "report/report_parts.h"
#include "report/report_status.h"
#include "tests/damaged_images.h"
#include "tests/test_support.h"
#include "report/write_report.h"

namespace tabrix::testing {
namespace {

constexpr uint64_t kSmallCeiling = 256 * 1024;

struct Reading {
    LoadStep step = LoadStep::None;
    ReportStatus status = ReportStatus::WriteFailed;
    std::string report;
    // The optional header's Magic says PE32+, or SizeOfOptionalHeader is
    // not 224: the readings may differ.
    bool readingsMayDiffer = false;
};

Reading Read(const ScratchDir& dir, const Bytes& bytes, LayoutChoice layout) {
    const std::string input = dir.Path("image.dll"), output = dir.Path("report.txt");
    WriteBytes(input, bytes);
    CImageFile image;
    image.SetFileName(input.c_str());
    image.SetLayoutChoice(layout);
    Reading reading;
    reading.step = LoadImage(image).failedStep;
    bool headerRead = reading.step == LoadStep::None || reading.step >= LoadStep::OptionalHeader;
    reading.readingsMayDiffer = headerRead && (image.m_optionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC ||
                                                  image.m_fileHeader.SizeOfOptionalHeader != 224);
    if (reading.step != LoadStep::None) return reading;
    reading.status = report::Write(ReportFormat::Text, image, output.c_str(), kDefaultParts, kSmallCeiling);
    reading.report = ReadText(output);
    return reading;
}

TEST(LayoutAuto, EqualsTheDefaultForPe32Images) {
    ScratchDir dir;
    std::vector<CorpusFile> files = DamagedCorpus();
    files.push_back({"sample", BuildSampleImage(), LoadStep::None});
    files.push_back({"sample with ROM magic", [] {
                         PeBuilder builder = SampleBuilder();
                         builder.optional.Magic = 0x107;
                         return builder.Build();
                     }(),
                     LoadStep::None});
    for (const CorpusFile& file : files) {
        // The corpus test reads every truncation of the sample; here every
        // 29th length does, so that the cuts still fall at every offset
        // within the fields.
        if (file.name.rfind("truncated-", 0) == 0 && std::stoul(file.name.substr(10)) % 29 != 0) continue;
        Reading automatic = Read(dir, file.bytes, LayoutChoice::Auto);
        if (automatic.readingsMayDiffer) continue;
        Reading pe32 = Read(dir, file.bytes, LayoutChoice::Pe32);
        EXPECT_STREQ(DescribeLoadStep(automatic.step), DescribeLoadStep(pe32.step)) << file.name;
        EXPECT_TRUE(automatic.status == pe32.status) << file.name;
        EXPECT_TRUE(automatic.report == pe32.report) << file.name;
    }
}

TEST(DamagedPe32Plus, CutThunkArrayEndsItsWalk) {
    for (const Pe32PlusCase& c : DamagedPe32PlusCases()) {
        if (c.name != "pe32plus-cut-in-thunk") continue;
        RunResult result;
        std::string report = ReportOf(c.bytes, kPartImportTable, LayoutChoice::Auto, &result);
        EXPECT_EQ(result.status, RunStatus::Written);
        // KERNEL32's first thunk arrived whole, its second did not; the
        // names lay behind the end of the file.
        EXPECT_NE(report.find("  0X3064" + std::string(100, ' ') + "\r\n\r\n" + Dashes()), std::string::npos);
        EXPECT_EQ(report.find("0X306c"), std::string::npos);
    }
}

// 2^18 thunks of 0xFF bytes, none of them zero up to the end of the file:
// each is an ordinal row, and the whole list stays below the ceiling.
TEST(DamagedPe32Plus, HugeThunkArrayIsListedWhole) {
    RunResult result;
    std::string report = ReportOf(Pe32PlusHugeThunkArray(1u << 18), kPartImportTable, LayoutChoice::Auto, &result);
    EXPECT_EQ(result.status, RunStatus::Written);
    size_t rows = 0;
    for (size_t at = report.find("0Xffff\r\n"); at != std::string::npos; at = report.find("0Xffff\r\n", at + 1)) ++rows;
    EXPECT_EQ(rows, 1u << 18);
}

}  // namespace
}  // namespace tabrix::testing
