// An input that changes while its report is made is always flagged: a
// report file of it never replaces what stood at the output path, a report
// on standard output ends with a mark, and a SIGBUS that is not the map's
// own is never swallowed. The changes happen at the run's test points, not
// at a time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "report/report_status.h"
#include "run/report_run.h"
#include "tests/pe_builder.h"
#include "tests/test_support.h"

namespace tabrix {
namespace {

using testing::Bytes;
using testing::ScratchDir;

// The sample grown to a size that is no multiple of a page, so that its
// last page is only partly backed by the file.
Bytes PaddedSample() {
    Bytes image = testing::BuildSampleImage();
    image.resize(image.size() + 4096 + 100, 0x5A);
    return image;
}

// File times move in clock ticks: a file written just before it is
// opened could take a change in the same tick without a new time. An
// input last written long ago, as inputs are, shows every change.
void AgeFile(const std::string& path) {
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void Resize(const std::string& path, size_t size) { ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0); }

// Sets the run's test hook for the life of a test case.
class HookAt {
public:
    HookAt(RunPoint point, std::function<void(const std::string&)> change) {
        SetRunHookForTesting([point, change](RunPoint reached, const char* input) {
            if (reached == point) change(input);
        });
    }
    ~HookAt() { SetRunHookForTesting({}); }
};

// Standard output sent to a file for the life of a test case.
class StdoutTo {
public:
    explicit StdoutTo(const std::string& path) {
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    ~StdoutTo() {
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
    }

private:
    int m_saved;
};

// The default action of SIGBUS; under a sanitizer, the earlier handler is
// the sanitizer's, which reports the signal and exits instead.
bool EndedBySigbus(int status) {
    if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGBUS;
#if defined(__SANITIZE_ADDRESS__)
    return WIFEXITED(status) && WEXITSTATUS(status) != 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return WIFEXITED(status) && WEXITSTATUS(status) != 0;
#endif
#endif
    return false;
}

enum class Expect {
    Flagged,        // the run says InputChanged (or a load that failed on the change)
    KilledBySigbus, // the signal reaches its default action
};

struct ChangeCase {
    const char* what;
    Bytes initial;
    RunPoint at;
    std::function<void(const std::string& path, const Bytes& initial)> change;
    Expect expect;
};

TEST(InputChange, EveryChangeIsFlaggedAndNothingIsReplaced) {
    const Bytes padded = PaddedSample();
    ChangeCase cases[] = {
        {"cut inside the last page, then grown back", padded, RunPoint::ImageLoaded,
         [](const std::string& path, const Bytes& initial) {
             Resize(path, initial.size() - 50);
             Resize(path, initial.size());
         },
         Expect::Flagged},
        {"cut, then written again at the same size", padded, RunPoint::ImageLoaded,
         [](const std::string& path, const Bytes& initial) { testing::WriteBytes(path, initial); },
         Expect::Flagged},
        {"cut short across pages", padded, RunPoint::ImageLoaded,
         [](const std::string& path, const Bytes&) { Resize(path, 4096); }, Expect::Flagged},
        {"empty when opened, then written", Bytes{}, RunPoint::InputOpened,
         [](const std::string& path, const Bytes&) { testing::WriteBytes(path, PaddedSample()); },
         Expect::Flagged},
        {"a SIGBUS sent from outside while no copy runs", padded, RunPoint::ImageLoaded,
         [](const std::string&, const Bytes&) { raise(SIGBUS); }, Expect::KilledBySigbus},
    };
    for (const ChangeCase& c : cases) {
        for (ReportFormat format : {ReportFormat::Text, ReportFormat::Json}) {
            SCOPED_TRACE(std::string(c.what) + (format == ReportFormat::Json ? ", JSON" : ", text"));
            ScratchDir dir;
            const std::string input = dir.Path("image.dll");
            const std::string output = dir.Path("image.txt");
            const std::string previous = "previous report\r\n";
            testing::WriteBytes(output, Bytes(previous.begin(), previous.end()));
            auto prepare = [&] {
                testing::WriteBytes(input, c.initial);
                AgeFile(input);
            };
            HookAt hook(c.at, [&](const std::string& path) { c.change(path, c.initial); });

            if (c.expect == Expect::KilledBySigbus) {
                prepare();
                EXPECT_EXIT(RunReport(input.c_str(), output.c_str(), kDefaultParts, format), EndedBySigbus, "");
                continue;
            }
            // To a file: the previous report stays, and no temporary file.
            prepare();
            RunResult toFile = RunReport(input.c_str(), output.c_str(), kDefaultParts, format);
            EXPECT_TRUE(toFile.inputChanged);
            EXPECT_TRUE(toFile.status == RunStatus::InputChanged || toFile.status == RunStatus::LoadFailed)
                << static_cast<int>(toFile.status);
            EXPECT_EQ(testing::ReadText(output), previous);
            EXPECT_EQ(testing::TemporaryFilesIn(dir.Path("")), "");

            // To standard output: what went out carries its mark.
            prepare();
            RunResult toStdout;
            {
                StdoutTo redirect(dir.Path("stdout.txt"));
                toStdout = RunReportToStandardOutput(input.c_str(), kDefaultParts, format);
            }
            EXPECT_TRUE(toStdout.inputChanged);
            if (toStdout.status != RunStatus::InputChanged) continue;  // a load that failed wrote nothing
            std::string written = testing::ReadText(dir.Path("stdout.txt"));
            if (format == ReportFormat::Text) {
                ASSERT_GT(written.size(), std::strlen(kInputChangedLine));
                EXPECT_EQ(written.substr(written.size() - std::strlen(kInputChangedLine)), kInputChangedLine);
            } else {
                EXPECT_NE(written.find(",\"input_changed\":true,\"truncated\":false}\n"), std::string::npos);
            }
        }
    }
}

// The path names another file by the time the report is done: another
// file renamed over the image, or the image's folder swapped for one that
// holds a copy of it. The copy has the image's bytes and times, and in the
// swap the image itself is not touched at all: only the identity of what
// the path names at the end tells the change.
TEST(InputChange, APathThatNamesAnotherFileByTheEndIsFlagged) {
    const Bytes image = PaddedSample();
    auto copyBeside = [&](const std::string& path) {
        testing::WriteBytes(path, image);
        AgeFile(path);
    };
    const struct {
        const char* what;
        std::function<void(const ScratchDir&)> change;
    } cases[] = {
        {"another file renamed over the image",
         [&](const ScratchDir& dir) {
             copyBeside(dir.Path("in/other.dll"));
             ASSERT_EQ(std::rename(dir.Path("in/other.dll").c_str(), dir.Path("in/image.dll").c_str()), 0);
         }},
        {"the image's folder swapped for one holding a copy",
         [&](const ScratchDir& dir) {
             std::filesystem::create_directory(dir.Path("copy"));
             copyBeside(dir.Path("copy/image.dll"));
             ASSERT_EQ(std::rename(dir.Path("in").c_str(), dir.Path("old").c_str()), 0);
             ASSERT_EQ(std::rename(dir.Path("copy").c_str(), dir.Path("in").c_str()), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::filesystem::create_directory(dir.Path("in"));
        const std::string input = dir.Path("in/image.dll");
        const std::string output = dir.Path("image.txt");
        const std::string previous = "previous report\r\n";
        testing::WriteBytes(output, Bytes(previous.begin(), previous.end()));
        copyBeside(input);
        HookAt hook(RunPoint::ImageLoaded, [&](const std::string&) { c.change(dir); });
        RunResult result = RunReport(input.c_str(), output.c_str(), kDefaultParts);
        EXPECT_EQ(result.status, RunStatus::InputChanged);
        EXPECT_TRUE(result.inputChanged);
        EXPECT_EQ(testing::ReadText(output), previous);
        EXPECT_EQ(testing::TemporaryFilesIn(dir.Path("")), "");
    }
}

// The same runs without a change: nothing is flagged, and the reports are
// the ones an unchanged input always gets.
TEST(InputChange, AnUnchangedInputIsNotFlagged) {
    ScratchDir dir;
    const std::string input = dir.Path("image.dll");
    testing::WriteBytes(input, PaddedSample());
    AgeFile(input);
    HookAt hook(RunPoint::ImageLoaded, [](const std::string& path) {
        // Reading the file changes nothing that counts.
        testing::ReadText(path);
    });
    RunResult result = RunReport(input.c_str(), dir.Path("image.txt").c_str(), kDefaultParts);
    EXPECT_EQ(result.status, RunStatus::Written);
    EXPECT_FALSE(result.inputChanged);
    std::string json = testing::ReportOf(PaddedSample(), kDefaultParts, nullptr, "image.dll", ReportFormat::Json);
    EXPECT_EQ(json.find("input_changed"), std::string::npos);
}

int g_earlierBusErrors = 0;
extern "C" void CountBusError(int) { ++g_earlierBusErrors; }

// A SIGBUS that is not a fault inside a copy goes to the handler that was
// there before, every time: the guard never takes itself away.
TEST(InputChange, ASigbusNotOursGoesToTheEarlierHandlerEveryTime) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScratchDir dir;
    const std::string input = dir.Path("image.dll");
    testing::WriteBytes(input, PaddedSample());
    const std::string output = dir.Path("image.txt");
    auto run = [&] {
        // A fresh process: the earlier handler is in place before the
        // first copy puts the guard's in front of it.
        signal(SIGBUS, CountBusError);
        HookAt hook(RunPoint::ImageLoaded, [](const std::string&) {
            raise(SIGBUS);
            raise(SIGBUS);
        });
        RunResult first = RunReport(input.c_str(), output.c_str(), kDefaultParts);
        RunResult second = RunReport(input.c_str(), output.c_str(), kDefaultParts);
        bool fine = first.status == RunStatus::Written && second.status == RunStatus::Written;
        std::exit(fine && g_earlierBusErrors == 4 ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tabrix
