// The report as a whole: section order, the frame between sections and the
// FILE INFORMATION section.
#include <gtest/gtest.h>

#include "image/image_file.h"
#include "report/report_parts.h"
#include "report/default_parts.h"
#include "tests/pe_builder.h"
#include "tests/test_support.h"

namespace tabrix {
namespace {

using testing::Banner;
using testing::Bytes;
using testing::Equals;

// The sample image padded to 48 640 bytes: a size in KB with a fraction.
Bytes ImageOf48640Bytes() {
    Bytes image = testing::BuildSampleImage();
    image.resize(48640, 0);
    return image;
}

TEST(FileInformationSection, BaseNameSizeInKilobytesAndExtension) {
    std::string report = testing::ReportOf(ImageOf48640Bytes(), kPartFileInformation, nullptr, "sample.dll");
    EXPECT_EQ(report, Banner("FILE INFORMATION") +
                          "  File Name             : sample\r\n\r\n"
                          "  File Size             : 47.500000 KB\r\n\r\n"
                          "  File Extension        : dll\r\n" +
                          Equals());
}

TEST(SplitInputPath, BaseNameAndExtension) {
    struct Case {
        const char* path;
        const char* baseName;
        const char* extension;
    } cases[] = {
        {"work/sample.dll", "sample", "dll"},
        {"work/setup.old.exe", "setup.old", "exe"},
        {"tool.exe", "tool", "exe"},
        {"work/.dll", "", "dll"},
        {"work/readme", "readme", ""},      // no '.' in the file name
        {"my.tools/readme", "readme", ""},  // a '.' in a folder name does not count
        {"work/name.", "name", ""},
        {"/abs/path/KERNEL32.DLL", "KERNEL32", "DLL"},
#ifndef _WIN32
        {"C:\\work\\sample.dll", "C:\\work\\sample", "dll"},  // a backslash is an ordinary character here
#endif
    };
    for (const Case& c : cases) {
        InputPathParts parts = SplitInputPath(c.path);
        EXPECT_EQ(parts.baseName, c.baseName) << c.path;
        EXPECT_EQ(parts.extension, c.extension) << c.path;
    }
}

TEST(ReportWrite, NoSectionBitGivesAnEmptyFileAndEmptiesAnExistingOne) {
    testing::ScratchDir dir;
    std::string input = dir.Path("image.dll");
    std::string output = dir.Path("report.txt");
    testing::WriteBytes(input, testing::BuildSampleImage());
    testing::WriteBytes(output, Bytes(100, 'x'));
    RunResult result = RunReport(input.c_str(), output.c_str(), 0x80000000u);  // a bit of no section
    EXPECT_EQ(result.status, RunStatus::Written);
    ASSERT_TRUE(testing::FileExists(output));
    EXPECT_EQ(testing::ReadText(output), "");
}

// Sections come in file order whatever their bits; each ends with the
// equals rule, and two empty lines stand before the next banner's rule.
TEST(ReportWrite, SectionsInFileOrderWithTheFrameBetweenThem) {
    std::string report = testing::ReportOf(testing::BuildSampleImage(), kDefaultParts);
    const char* titles[] = {"FILE INFORMATION", "DOS HEADER",   "FILE HEADER", "OPTIONAL HEADER",
                            "SECTION HEADER",   "EXPORT TABLE", "IMPORT TABLE"};
    size_t previous = 0;
    for (const char* title : titles) {
        std::string banner = Banner(title);
        size_t at = report.find(banner);
        ASSERT_NE(at, std::string::npos) << title;
        EXPECT_GE(at, previous) << title;
        if (at > 0) {
            EXPECT_EQ(report.substr(at - Equals().size(), Equals().size()), Equals()) << title;
        }
        previous = at;
    }
    EXPECT_EQ(report.substr(0, 6), "\r\n\r\n\r\n");
    EXPECT_EQ(report.substr(report.size() - 127), "\r\n" + Equals());
}

TEST(ReportWrite, MaskBitsChooseSections) {
    Bytes image = testing::BuildSampleImage();
    std::string exportsOnly = testing::ReportOf(image, kPartExportTable);
    EXPECT_EQ(exportsOnly.find(Banner("EXPORT TABLE")), 0u);
    EXPECT_EQ(exportsOnly.find("IMPORT TABLE"), std::string::npos);
    std::string both = testing::ReportOf(image, kPartImportTable | kPartFileInformation);
    EXPECT_LT(both.find("FILE INFORMATION"), both.find("IMPORT TABLE"));
    EXPECT_EQ(both.find("EXPORT TABLE"), std::string::npos);
}

}  // namespace
}  // namespace tabrix
