// -s full over every damaged image, in both readings, as text and as JSON:
// every load stops at its recorded step, every report is written whole or
// cut exactly at its ceiling, and every JSON document parses, marked
// truncated exactly when it was cut. Under the sanitizers this is the
// no-crash loop of every part.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/file_api.h"
#include "report/part_table.h"
#include "report/text/text_columns.h"
#include "run/report_run.h"
#include "tests/damaged_images.h"
#include "tests/test_support.h"
#include "report/write_report.h"

namespace tabrix::testing {
namespace {

// Small, so that the images whose tables run to any ceiling stay quick.
constexpr uint64_t kCeiling = 256 * 1024;

// A damaged image and the load step each reading is recorded to stop at.
struct DamagedImage {
    std::string name;
    Bytes bytes;
    std::optional<LoadStep> pe32Step;  // empty: not recorded
    std::optional<LoadStep> autoStep;
};

// Every damaged image the tests build: the corpus and the fuzz seeds
// (recorded for the PE32 reading) and the damaged PE32+ images (recorded
// for both).
std::vector<DamagedImage> EveryDamagedImage() {
    std::vector<DamagedImage> images;
    for (CorpusFile& file : DamagedCorpus())
        images.push_back({"corpus " + file.name, std::move(file.bytes), file.failedStep, std::nullopt});
    for (CorpusFile& seed : FuzzSeeds())
        images.push_back({"seed " + seed.name, std::move(seed.bytes), seed.failedStep, std::nullopt});
    for (Pe32PlusCase& c : DamagedPe32PlusCases())
        images.push_back({"pe32+ " + c.name, std::move(c.bytes), c.pe32Step, c.autoStep});
    return images;
}

// One table: every damaged image, in both readings, as text and as JSON,
// with every part. Each stops at its recorded load step or gives a report
// written whole or cut exactly at its ceiling; each JSON document parses,
// marked truncated exactly when it was cut.
TEST(DamagedImages, EachStopsAtItsStepOrGivesAWholeOrCleanlyCutReportInEveryReadingAndFormat) {
    ScratchDir dir;
    const std::string input = dir.Path("image.dll"), text = dir.Path("report.txt"), json = dir.Path("report.json");
    int loaded = 0;
    for (const DamagedImage& image : EveryDamagedImage()) {
        WriteBytes(input, image.bytes);
        for (LayoutChoice layout : {LayoutChoice::Pe32, LayoutChoice::Auto}) {
            const bool isAuto = layout == LayoutChoice::Auto;
            const std::string where = image.name + (isAuto ? " (auto)" : " (pe32)");
            const std::optional<LoadStep>& recorded = isAuto ? image.autoStep : image.pe32Step;
            CImageFile record;
            record.SetFileName(input.c_str());
            record.SetLayoutChoice(layout);
            LoadStep step = LoadImage(record).failedStep;
            if (recorded) {
                EXPECT_STREQ(DescribeLoadStep(step), DescribeLoadStep(*recorded)) << where;
            }
            if (step != LoadStep::None) continue;
            ++loaded;
            ReportStatus status = report::Write(ReportFormat::Text, record, text.c_str(), FullReportMask(), kCeiling);
            std::string report = ReadText(text);
            ASSERT_TRUE(status == ReportStatus::Written || status == ReportStatus::Cut) << where;
            EXPECT_LE(report.size(), kCeiling) << where;
            EXPECT_EQ(status == ReportStatus::Cut, report.size() == kCeiling) << where;

            status = report::Write(ReportFormat::Json, record, json.c_str(), FullReportMask(), kCeiling);
            ASSERT_TRUE(status == ReportStatus::Written || status == ReportStatus::Cut) << where;
            std::string document = ReadText(json);
            EXPECT_LE(document.size(), kCeiling) << where;
            rapidjson::Document parsed;
            parsed.Parse(document.c_str(), document.size());
            ASSERT_FALSE(parsed.HasParseError()) << where;
            EXPECT_EQ(parsed["truncated"].GetBool(), status == ReportStatus::Cut) << where;
        }
    }
    EXPECT_GT(loaded, 100);
}

// A write that fails (a full disk) stops the tables as the ceiling does;
// the JSON walks went on through all 2^32 claimed exports before.
TEST(FullReportCorpus, AFailedWriteEndsEveryTable) {
    if (!platform::File::OpenForReading("/dev/full").IsOpen()) GTEST_SKIP() << "no /dev/full here";
    ScratchDir dir;
    const std::string input = dir.Path("image.dll");
    WriteBytes(input, EndlessExports());
    CImageFile record;
    record.SetFileName(input.c_str());
    ASSERT_TRUE(LoadImage(record).ok());
    for (bool json : {false, true}) {
        platform::File full = platform::File::CreateForWriting("/dev/full");
        ASSERT_TRUE(full.IsOpen());
        ReportWriter writer(full);
        if (json)
            report::Write(ReportFormat::Json, record, writer, FullReportMask());
        else
            report::Write(ReportFormat::Text, record, writer, FullReportMask());
        EXPECT_EQ(writer.Finish(), ReportStatus::WriteFailed) << json;
    }
}

}  // namespace
}  // namespace tabrix::testing
