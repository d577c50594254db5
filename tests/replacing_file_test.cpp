// The temporary file a report is written to: never wider than its target,
// not even at the moment it is made, and gone when the program is ended by
// a signal in the middle of a write.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "platform/output_file.h"
#include "tests/pe_builder.h"
#include "tests/test_support.h"

namespace tabrix {
namespace {

using testing::ScratchDir;

// The mode the program passes when it creates the temporary file, as the
// system call tracer sees it; -1 when no such call was seen.
int CreationModeOf(const std::string& dir, const std::string& image, const std::string& output) {
    std::string trace = dir + "/trace.txt";
    // LeakSanitizer cannot work under a tracer: a sanitizer build runs without it.
    std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -e trace=openat,open -o '" + trace + "' '" TABRIX_CLI_PATH
                          "' '" + image + "' -o '" + output + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return -1;
    std::string text = testing::ReadText(trace);
    // A named temporary file (O_CREAT) or, on Linux, an unnamed one made in
    // the target's folder (O_TMPFILE). Files made elsewhere are not the
    // report's: the thread sanitizer's runtime makes one in /tmp.
    static const std::regex created(R"re("([^"]*)", [A-Z_|]*(?:O_CREAT|O_TMPFILE)[A-Z_|]*, (0[0-7]+)\))re");
    for (std::sregex_iterator at(text.begin(), text.end(), created), end; at != end; ++at) {
        if ((*at)[1].str().rfind(dir, 0) == 0) return static_cast<int>(std::stoi((*at)[2].str(), nullptr, 8));
    }
    return -1;
}

TEST(ReplacingFile, TheTemporaryFileIsNeverWiderThanItsTargetEvenWhenMade) {
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
    ScratchDir dir;
    std::string image = dir.Path("image.dll");
    testing::WriteBytes(image, testing::BuildSampleImage());
    mode_t mask = umask(0);
    umask(mask);
    struct Case {
        int targetMode;  // -1: no target yet
        int createdMode;
    } cases[] = {{0600, 0600}, {0640, 0640}, {0400, 0400}, {0644, 0644}, {-1, 0666}};
    for (const Case& c : cases) {
        std::string output = dir.Path("report.txt");
        std::remove(output.c_str());
        if (c.targetMode >= 0) {
            testing::WriteBytes(output, {'o', 'l', 'd'});
            chmod(output.c_str(), static_cast<mode_t>(c.targetMode));
        }
        EXPECT_EQ(CreationModeOf(dir.Path(""), image, output), c.createdMode) << std::oct << c.targetMode;
        struct stat info;
        ASSERT_EQ(stat(output.c_str(), &info), 0);
        int finalMode = c.targetMode >= 0 ? c.targetMode : (0666 & ~static_cast<int>(mask));
        EXPECT_EQ(static_cast<int>(info.st_mode & 0777), finalMode) << std::oct << c.targetMode;
    }
}

// fsync and fdatasync calls of one run, as the system call tracer counts
// them; -1 when the run could not be traced.
int FlushesOf(const std::string& dir, const std::string& arguments) {
    std::string trace = dir + "/flushes.txt";
    std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -e trace=fsync,fdatasync,sync_file_range -o '" + trace +
                          "' '" TABRIX_CLI_PATH "' " + arguments + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) return -1;
    std::string text = testing::ReadText(trace);
    int flushes = 0;
    // "fsync(5" starts each call; a call another thread's cut into goes
    // on in a "<... fsync resumed>" line, which is not counted again.
    for (size_t at = 0; (at = text.find("sync(", at)) != std::string::npos; ++at) ++flushes;
    return flushes;
}

// A report is derived data: by default it is moved into place unflushed,
// and --fsync flushes each one before its move.
TEST(ReplacingFile, ReportsAreFlushedOnlyWithFsync) {
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
    ScratchDir dir;
    std::string images;
    for (const char* name : {"a.dll", "b.dll", "c.dll"}) {
        testing::WriteBytes(dir.Path(name), testing::BuildSampleImage());
        images += " '" + dir.Path(name) + "'";
    }
    std::string out = dir.Path("out");
    std::filesystem::create_directory(out);
    EXPECT_EQ(FlushesOf(dir.Path(""), "-d '" + out + "'" + images), 0);
    EXPECT_EQ(FlushesOf(dir.Path(""), "--fsync -d '" + out + "'" + images), 3);
    EXPECT_NE(testing::ReadText(out + "/c.txt").find("IMPORT TABLE"), std::string::npos);
    EXPECT_EQ(testing::TemporaryFilesIn(out), "");
}

// Any signal in the middle of a write, SIGKILL included: nothing is left
// beside the target, the target is as it was, and the program ends by the
// signal. On Linux the report has no name until its commit; elsewhere the
// ending signals remove the named temporary file.
TEST(ReplacingFile, ASignalInMidWriteLeavesNothingBehind) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        ScratchDir dir;
        std::string target = dir.Path("report.txt");
        testing::WriteBytes(target, {'o', 'l', 'd'});
        std::fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::ReplacingFile file(target.c_str());
            std::string half(1 << 20, 'x');
            bool wrote = file.IsOpen() && file.Output().Write(half.data(), static_cast<uint32_t>(half.size()));
            if (wrote) raise(signal);
            _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << " status " << status;
        EXPECT_EQ(testing::TemporaryFilesIn(dir.Path("")), "") << signal;
        EXPECT_EQ(testing::ReadText(target), "old") << signal;
    }
}

// The report is named only by its commit: during the write the folder
// holds the old target and nothing else, and the commit leaves the new
// report alone in it.
TEST(ReplacingFile, TheReportIsNamedOnlyAtItsCommit) {
    ScratchDir dir;
    std::string target = dir.Path("report.txt");
    testing::WriteBytes(target, {'o', 'l', 'd'});
    auto names = [&] {
        std::string listed;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path(""))) listed += entry.path().filename().string() + " ";
        return listed;
    };
    platform::ReplacingFile file(target.c_str());
    ASSERT_TRUE(file.IsOpen());
    ASSERT_TRUE(file.Output().Write("new", 3));
    EXPECT_EQ(names(), "report.txt ");
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(names(), "report.txt ");
    EXPECT_EQ(testing::ReadText(target), "new");
}

}  // namespace
}  // namespace tabrix
