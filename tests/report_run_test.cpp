// The report run: load first, write only after a complete load, never over
// the input; and the default output path.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "run/report_run.h"
#include "image/image_file.h"
#include "report/report_parts.h"
#include "tests/pe_builder.h"
#include "tests/test_support.h"

namespace tabrix {
namespace {

using testing::Bytes;
using testing::ScratchDir;

TEST(RunReport, FailedLoadCreatesNothingAndKeepsAnExistingFile) {
    struct Case {
        size_t size;
        LoadStep failedStep;
    } cases[] = {{10, LoadStep::DosHeader}, {0x82, LoadStep::Signature}, {0x90, LoadStep::FileHeader},
                 {0x100, LoadStep::OptionalHeader}, {0x180, LoadStep::SectionHeaders}};
    ScratchDir dir;
    std::string input = dir.Path("image.dll");
    std::string fresh = dir.Path("fresh.txt");
    std::string existing = dir.Path("existing.txt");
    testing::WriteBytes(existing, Bytes{'k', 'e', 'e', 'p'});
    for (const Case& c : cases) {
        Bytes image = testing::BuildSampleImage();
        testing::Truncate(image, c.size);
        testing::WriteBytes(input, image);
        for (const std::string& output : {fresh, existing}) {
            RunResult result = RunReport(input.c_str(), output.c_str(), kDefaultParts);
            EXPECT_EQ(result.status, RunStatus::LoadFailed) << c.size;
            EXPECT_EQ(result.failedStep, c.failedStep) << c.size;
        }
        EXPECT_FALSE(testing::FileExists(fresh)) << c.size;
        EXPECT_EQ(testing::ReadText(existing), "keep") << c.size;
    }
}

// The reason travels with the result from where the call failed: the open,
// or a read; a file that just ends has none.
TEST(RunReport, ALoadFailureCarriesTheSystemsReason) {
    ScratchDir dir;
    Bytes shortImage = testing::BuildSampleImage();
    testing::Truncate(shortImage, 0x90);
    testing::WriteBytes(dir.Path("short.dll"), shortImage);
    std::filesystem::create_directory(dir.Path("folder.dll"));
    struct Case {
        std::string input;
        LoadStep failedStep;
        int reason;  // errno; 0: none
    } cases[] = {
        {dir.Path("missing.dll"), LoadStep::DosHeader, ENOENT},
        {dir.Path("folder.dll"), LoadStep::DosHeader, EISDIR},
        {dir.Path("short.dll"), LoadStep::FileHeader, 0},
        {"", LoadStep::DosHeader, ENOENT},
    };
    for (const Case& c : cases) {
        RunResult result = RunReport(c.input.c_str(), dir.Path("out.txt").c_str(), kDefaultParts);
        EXPECT_EQ(result.status, RunStatus::LoadFailed) << c.input;
        EXPECT_EQ(result.failedStep, c.failedStep) << c.input;
        EXPECT_EQ(result.reason.Code(), static_cast<unsigned long>(c.reason)) << c.input;
        EXPECT_FALSE(result.inputChanged) << c.input;
    }
    EXPECT_FALSE(testing::FileExists(dir.Path("out.txt")));
}

TEST(LoadStep, EachStepHasItsNameForPeopleAndForJson) {
    const std::pair<LoadStep, std::pair<const char*, const char*>> steps[] = {
        {LoadStep::DosHeader, {"the DOS header", "dos_header"}},
        {LoadStep::Signature, {"the PE signature", "signature"}},
        {LoadStep::FileHeader, {"the PE file header", "file_header"}},
        {LoadStep::OptionalHeader, {"the optional header", "optional_header"}},
        {LoadStep::SectionHeaders, {"the section headers", "section_headers"}},
        {LoadStep::ExportDirectory, {"the export directory", "export_directory"}},
        {LoadStep::None, {"nothing", "none"}},
    };
    for (const auto& [step, names] : steps) {
        EXPECT_STREQ(DescribeLoadStep(step), names.first);
        EXPECT_STREQ(LoadStepKey(step), names.second);
    }
}

TEST(RunReport, NoInputChosenWritesNothing) {
    ScratchDir dir;
    RunResult result = RunReport("", dir.Path("out.txt").c_str(), kDefaultParts);
    EXPECT_EQ(result.status, RunStatus::LoadFailed);
    EXPECT_EQ(result.failedStep, LoadStep::DosHeader);
    EXPECT_FALSE(testing::FileExists(dir.Path("out.txt")));
}

TEST(RunReport, RefusesToWriteOverTheInputImage) {
    ScratchDir dir;
    std::string input = dir.Path("image.txt");  // an image under a ".txt" name
    Bytes image = testing::BuildSampleImage();
    testing::WriteBytes(input, image);
    std::string sameFile = dir.Path("./image.txt");
    RunResult result = RunReport(input.c_str(), sameFile.c_str(), kDefaultParts);
    EXPECT_EQ(result.status, RunStatus::OutputIsInput);
    EXPECT_EQ(testing::ReadText(input), std::string(image.begin(), image.end()));
}

TEST(RunReport, ReportsAFileThatCannotBeCreated) {
    ScratchDir dir;
    std::string input = dir.Path("image.dll");
    testing::WriteBytes(input, testing::BuildSampleImage());
    RunResult result = RunReport(input.c_str(), dir.Path("no/such/folder/out.txt").c_str(), kDefaultParts);
    EXPECT_EQ(result.status, RunStatus::WriteFailed);
}

TEST(RunReport, ASecondRunWritesTheSameReportAgain) {
    ScratchDir dir;
    std::string input = dir.Path("image.dll");
    std::string output = dir.Path("out.txt");
    testing::WriteBytes(input, testing::BuildSampleImage());
    ASSERT_EQ(RunReport(input.c_str(), output.c_str(), kDefaultParts).status, RunStatus::Written);
    std::string first = testing::ReadText(output);
    ASSERT_EQ(RunReport(input.c_str(), output.c_str(), kDefaultParts).status, RunStatus::Written);
    EXPECT_EQ(testing::ReadText(output), first);
    EXPECT_FALSE(first.empty());
}

TEST(DefaultOutputPath, ReplacesTheFileNamesExtension) {
    struct Case {
        const char* input;
        const char* output;
    } cases[] = {
        {"/images/tool.exe", "/images/tool.txt"},
        {"/lib/x.dll", "/lib/x.txt"},
        {"/a.b/setup.tar.gz", "/a.b/setup.tar.txt"},
        {"/data/file.c", "/data/file.txt"},
        {"/my.tools/readme", "/my.tools/readme.txt"},  // a folder's '.' does not count
        {"/tools/runme", "/tools/runme.txt"},
        {"runme", "runme.txt"},
        {"x.dll", "x.txt"},
        {"", ".txt"},
#ifdef _WIN32
        {"C:\\images\\tool.exe", "C:\\images\\tool.txt"},
        {"C:\\my.tools\\readme", "C:\\my.tools\\readme.txt"},
        {"C:\\a.b\\setup.tar.gz", "C:\\a.b\\setup.tar.txt"},
#endif
    };
    for (const Case& c : cases) EXPECT_EQ(DefaultOutputPath(c.input), c.output) << c.input;
}

}  // namespace
}  // namespace tabrix
