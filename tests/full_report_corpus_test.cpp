// -s full over the whole damaged-image corpus, in both readings, as text
// and as JSON: every report is written whole or cut exactly at its ceiling,
// and every JSON document parses, marked truncated exactly when it was cut.
// Under the sanitizers this is the no-crash loop of the optional parts.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <string>

#include "platform/file_api.h"
#include "report/json_report.h"
#include "report/optional_parts.h"
#include "report/text_columns.h"
#include "run/report_run.h"
#include "tests/damaged_images.h"
#include "tests/test_support.h"

namespace tabrix::testing {
namespace {

// Small, so that the images whose tables run to any ceiling stay quick.
constexpr uint64_t kCeiling = 1u << 20;

TEST(FullReportCorpus, EveryDamagedImageGivesAWholeOrCleanlyCutReport) {
    ScratchDir dir;
    const std::string input = dir.Path("image.dll"), text = dir.Path("report.txt"), json = dir.Path("report.json");
    int loaded = 0;
    for (const CorpusFile& file : DamagedCorpus()) {
        WriteBytes(input, file.bytes);
        for (LayoutChoice layout : {LayoutChoice::Pe32, LayoutChoice::Auto}) {
            CImageFile record;
            record.SetFileName(input.c_str());
            record.SetLayoutChoice(layout);
            if (!LoadImage(record).ok()) continue;
            ++loaded;
            ReportStatus status = record.WriteReport(text.c_str(), FullReportMask(), kCeiling);
            std::string report = ReadText(text);
            ASSERT_TRUE(status == ReportStatus::Written || status == ReportStatus::Cut) << file.name;
            EXPECT_LE(report.size(), kCeiling) << file.name;
            if (status == ReportStatus::Cut) {
                EXPECT_EQ(report.size(), kCeiling) << file.name;
            }

            status = WriteJsonReport(record, json.c_str(), FullReportMask(), kCeiling);
            ASSERT_TRUE(status == ReportStatus::Written || status == ReportStatus::Cut) << file.name;
            std::string document = ReadText(json);
            rapidjson::Document parsed;
            parsed.Parse(document.c_str(), document.size());
            ASSERT_FALSE(parsed.HasParseError()) << file.name;
            EXPECT_EQ(parsed["truncated"].GetBool(), status == ReportStatus::Cut) << file.name;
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
            WriteJsonReport(record, writer, FullReportMask());
        else
            record.WriteReport(writer, FullReportMask());
        EXPECT_EQ(writer.Finish(), ReportStatus::WriteFailed) << json;
    }
}

}  // namespace
}  // namespace tabrix::testing
