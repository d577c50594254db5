// A report file whose last steps fail, or whose image is replaced while the
// report is written, as the command line meets them: the exit status, the
// message, the previous report left as it was and no temporary file left
// behind. The faults are injected (a library preloaded into a dynamically
// linked build of the program), not waited for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "report/report_parts.h"
#include "tests/child_process.h"
#include "tests/pe_builder.h"
#include "tests/test_support.h"

namespace tabrix {
namespace {

using testing::ScratchDir;

const std::string kPrevious = "previous report\r\n";

// The program with the fault library, told to fail at step with error
// (0: not to fail), moving move's "FROM:TO" first when given.
testing::ChildSetup Injected(const ScratchDir& dir, const std::string& step, int error,
                             const std::string& move = "") {
    testing::ChildSetup setup;
    setup.program = TABRIX_DYNAMIC_CLI_PATH;
    setup.workDir = dir.Path("");
    setup.environment = {std::string("LD_PRELOAD=") + TABRIX_FAULTS_LIBRARY, "TABRIX_FAULT_AT=" + step,
                         "TABRIX_FAULT_ERRNO=" + std::to_string(error)};
    if (!move.empty()) setup.environment.push_back("TABRIX_FAULT_MOVE=" + move);
    return setup;
}

// An image and the previous report beside it.
void Stage(const ScratchDir& dir) {
    testing::WriteBytes(dir.Path("image.dll"), testing::BuildSampleImage());
    testing::WriteBytes(dir.Path("image.txt"), testing::Bytes(kPrevious.begin(), kPrevious.end()));
}

TEST(ReportFileFaults, AFailureAtAnyStepOfTheCommitKeepsThePreviousReport) {
    const struct {
        std::vector<std::string> arguments;
        const char* step;
        int error;
        std::string message;  // what follows "tabrix: "
    } cases[] = {
        {{"image.dll"}, "create", ENOSPC, ".: cannot create image.txt in this folder: "},
        {{"--fsync", "image.dll"}, "fsync", EIO, "image.txt: cannot write the report: "},
        {{"image.dll"}, "close", EDQUOT, "image.txt: cannot write the report: "},
        {{"image.dll"}, "rename", EXDEV, "image.txt: cannot write the report: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        ScratchDir dir;
        Stage(dir);
        testing::ChildOutcome run = testing::RunTabrixChild(c.arguments, Injected(dir, c.step, c.error));
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.err, "tabrix: " + c.message + std::strerror(c.error) + "\n");
        EXPECT_EQ(testing::ReadText(dir.Path("image.txt")), kPrevious);
        EXPECT_EQ(testing::TemporaryFilesIn(dir.Path("")), "");
    }
    // The library loaded and no step failing, and a failing flush that only
    // --fsync asks for: the report is written, so it is the injected
    // failure the runs above met.
    for (const char* step : {"rename", "fsync"}) {
        ScratchDir dir;
        Stage(dir);
        testing::ChildOutcome run = testing::RunTabrixChild({"image.dll"}, Injected(dir, step, step[0] == 'f' ? EIO : 0));
        EXPECT_EQ(run.status, 0) << step << ": " << run.err;
        EXPECT_EQ(testing::ReadText(dir.Path("image.txt")),
                  testing::ReportOf(testing::BuildSampleImage(), kDefaultParts, nullptr, "image.dll"))
            << step;
    }
}

// Another file (the same bytes, the same times) renamed over the image
// once its report file is made: exit status 2, the message, and the
// previous report stays.
TEST(ReportFileFaults, AnImageReplacedWhileItsReportIsWrittenExitsTwoAndKeepsThePreviousReport) {
    ScratchDir dir;
    Stage(dir);
    testing::WriteBytes(dir.Path("other.dll"), testing::BuildSampleImage());
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    for (const char* name : {"image.dll", "other.dll"})
        ASSERT_EQ(utimensat(AT_FDCWD, dir.Path(name).c_str(), times, 0), 0);
    testing::ChildOutcome run =
        testing::RunTabrixChild({"image.dll"}, Injected(dir, "create", 0, "other.dll:image.dll"));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "tabrix: image.dll: the file changed while it was read; the previous report image.txt is left as it "
              "was\n");
    EXPECT_EQ(testing::ReadText(dir.Path("image.txt")), kPrevious);
    EXPECT_FALSE(testing::FileExists(dir.Path("other.dll")));
    EXPECT_EQ(testing::TemporaryFilesIn(dir.Path("")), "");
}

}  // namespace
}  // namespace tabrix
