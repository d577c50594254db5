// Batches as a person or a pipeline runs them: any number of threads gives
// the same bytes in the same order, folders are walked and mirrored,
// image lists come from files or standard input, several text reports
// share standard output, a summary ends the batch, and an ending signal
// in mid-batch leaves nothing half-written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/child_process.h"
#include "tests/damaged_images.h"
#include "tests/pe_builder.h"
#include "tests/test_support.h"

namespace tabrix {
namespace {

namespace fs = std::filesystem;
using testing::ChildOutcome;
using testing::ChildSetup;
using testing::RunTabrixChild;
using testing::ScratchDir;

// A file's bytes in one read: reports here run to tens of megabytes.
std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<size_t>(fs::file_size(path)), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Every file below folder by its path below it, with its bytes.
std::map<std::string, std::string> TreeOf(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = ReadWhole(entry.path());
    return files;
}

std::vector<std::string> NamesIn(const std::map<std::string, std::string>& tree) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : tree) names.push_back(name);
    return names;
}

// The damaged images whose text or JSON reports run to 30 MB or fill the
// 64 MiB ceiling: the hostile output tests cover them, and here they would
// cost half a gigabyte a run. Reports of 5 to 14 MB stay (every part of
// the delay-load and relocation floods), too large to wait for their turn
// in memory, so that the hand-off to standard output is compared too.
const char* const kHugeReportImages[] = {
    "endless-exports.dll",           "endless-export-names.dll",       "flood-4mb.dll",
    "hostile-export-names-10m.dll",  "hostile-export-names-640k.dll",  "hostile-import-thunks-10m.dll",
    "hostile-import-thunks-640k.dll", "hostile-section-table-10m.dll", "lfanew-negative-large.dll",
    "pe32plus-huge-thunk-array.dll",
};

void WriteCorpusWithoutHugeReports(const std::string& folder) {
    fs::create_directories(folder);
    std::vector<testing::CorpusFile> corpus = testing::DamagedCorpus();
    for (const char* name : kHugeReportImages) {
        auto image = std::find_if(corpus.begin(), corpus.end(), [&](const testing::CorpusFile& file) { return file.name == name; });
        ASSERT_NE(image, corpus.end()) << name << " is no longer in the damaged corpus";
        corpus.erase(image);
    }
    // Of the image cut at every length, one length in ten: each load step
    // still fails many times over.
    size_t cuts = 0;
    for (const testing::CorpusFile& file : corpus)
        if (file.name.rfind("truncated-", 0) != 0 || cuts++ % 10 == 0)
            testing::WriteBytes(folder + "/" + file.name, file.bytes);
}

// Every thirtieth image of each Wine folder, by name, copied into
// sample/<folder's name>: real images of both layouts, small and large, in
// two folders whose names clash. Copied, not linked: making and dropping a
// hard link changes the image's ctime, and a test reading the Wine folders
// at the same time would rightly find the file changed while it read it.
void CopyWineSample(const std::string& sample) {
    for (const char* wine : {"/usr/lib/i386-linux-gnu/wine/i386-windows", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"}) {
        if (!fs::is_directory(wine)) continue;
        std::vector<fs::path> images;
        for (const auto& entry : fs::directory_iterator(wine))
            if (entry.is_regular_file()) images.push_back(entry.path());
        std::sort(images.begin(), images.end());
        std::string folder = sample + "/" + fs::path(wine).filename().string();
        fs::create_directories(folder);
        for (size_t i = 0; i < images.size(); i += 30) {
            fs::copy_file(images[i], folder + "/" + images[i].filename().string());
        }
    }
}

// -j 1 and -j 8 over the damaged corpus and a sample of the Wine folders,
// in every output form: the same reports, the same standard output and
// standard error, the same status. Each run works in a folder of its own,
// with the images given by the same relative names.
TEST(Batch, OneAndEightThreadsGiveTheSameBytesInEveryOutputForm) {
    ScratchDir dir;
    WriteCorpusWithoutHugeReports(dir.Path("images/corpus"));
    CopyWineSample(dir.Path("images/sample"));
    struct Form {
        const char* name;
        std::vector<std::string> arguments;
    } forms[] = {
        {"text to files", {"-k", "-d", "out"}},
        {"JSON to files", {"-k", "--format", "json", "-d", "out"}},
        {"text on standard output", {"-o", "-"}},
        {"JSON Lines", {"--format", "json", "-o", "-"}},
        {"every part, JSON Lines", {"--format", "json", "-s", "full", "-o", "-"}},
        {"every part, text on standard output", {"-s", "full", "-o", "-"}},
    };
    for (const Form& form : forms) {
        std::map<std::string, ChildOutcome> outcomes;
        std::map<std::string, std::map<std::string, std::string>> trees;
        for (const char* jobs : {"1", "8"}) {
            fs::remove_all(dir.Path("images/out"));
            fs::create_directories(dir.Path("images/out"));
            std::vector<std::string> arguments = {"-j", jobs, "--layout", "auto", "-r", "corpus", "sample"};
            arguments.insert(arguments.end(), form.arguments.begin(), form.arguments.end());
            ChildSetup setup;
            setup.workDir = dir.Path("images");
            setup.timeoutSeconds = 120;
            outcomes[jobs] = RunTabrixChild(arguments, setup);
            trees[jobs] = TreeOf(dir.Path("images/out"));
        }
        SCOPED_TRACE(form.name);
        EXPECT_NE(outcomes["1"].status, -1);
        EXPECT_EQ(outcomes["1"].status, outcomes["8"].status);
        EXPECT_TRUE(outcomes["1"].out == outcomes["8"].out) << "standard output differs";
        EXPECT_EQ(outcomes["1"].err, outcomes["8"].err);
        EXPECT_EQ(NamesIn(trees["1"]), NamesIn(trees["8"]));
        EXPECT_TRUE(trees["1"] == trees["8"]) << "report files differ";
        EXPECT_FALSE(outcomes["1"].out.empty() && trees["1"].empty()) << "nothing was reported";
    }
}

// A tree with the same name in two folders, a PE file without a PE
// extension, a file that is not PE, and links to a file and to a folder
// above: -d mirrors the folders, so nothing clashes; links are followed
// only with --follow, and a folder reached twice is walked once.
TEST(Batch, RecursionMirrorsFoldersAndFollowsLinksOnlyWhenAsked) {
    ScratchDir dir;
    testing::Bytes image = testing::BuildSampleImage();
    fs::create_directories(dir.Path("tree/sub/deeper"));
    testing::WriteBytes(dir.Path("tree/a.dll"), image);
    testing::WriteBytes(dir.Path("tree/sub/a.dll"), image);
    testing::WriteBytes(dir.Path("tree/sub/deeper/driver"), image);
    testing::WriteBytes(dir.Path("tree/notes.txt"), {'M', 'Y', ' ', 'n', 'o', 't', 'e', 's'});
    testing::WriteBytes(dir.Path("tree/empty.dll"), {});
    testing::WriteBytes(dir.Path("outside.exe"), image);
    fs::create_symlink("../outside.exe", dir.Path("tree/linked.exe"));
    fs::create_symlink("..", dir.Path("tree/sub/up"));
    struct Case {
        std::vector<std::string> extra;
        std::vector<std::string> reports;
    } cases[] = {
        {{}, {"a.txt", "sub/a.txt", "sub/deeper/driver.txt"}},
        // Through sub/up the walk meets tree again: walked once, by its
        // first name.
        {{"--follow"}, {"a.txt", "linked.txt", "sub/a.txt", "sub/deeper/driver.txt"}},
    };
    for (const Case& c : cases) {
        std::string out = dir.Path("out");
        fs::remove_all(out);
        fs::create_directories(out);
        std::vector<std::string> arguments = {"-r", "-d", out, dir.Path("tree")};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        ChildOutcome outcome = RunTabrixChild(arguments);
        std::string extra = c.extra.empty() ? "" : c.extra[0];
        EXPECT_EQ(outcome.status, 0) << extra << outcome.err;
        EXPECT_EQ(NamesIn(TreeOf(out)), c.reports) << extra;
        EXPECT_EQ(outcome.err, "tabrix: " + std::to_string(c.reports.size()) + " reports written into " + out +
                                   ", 0 refused, 0 failed\n")
            << extra;
    }
    // Without -r a folder is an image like any other path, and fails as one.
    EXPECT_EQ(RunTabrixChild({"-o", "-", dir.Path("tree")}).status, 2);
}

// --files-from reads paths one a line, or NUL-separated with -0 (so a name
// may hold a line break), from a file or from standard input; the images
// come after those on the command line, in the list's order.
TEST(Batch, FilesFromListsWithLinesOrNulsFromAFileOrStandardInput) {
    ScratchDir dir;
    testing::Bytes image = testing::BuildSampleImage();
    for (const char* name : {"a.dll", "b.dll", "c\nd.dll", "e.dll", "-"}) testing::WriteBytes(dir.Path(name), image);
    testing::WriteBytes(dir.Path("dash.txt"), testing::Bytes{'-', '\n'});
    testing::WriteBytes(dir.Path("lines.txt"), testing::Bytes{'b', '.', 'd', 'l', 'l', '\n', '\n', 'e', '.', 'd', 'l', 'l', '\n'});
    std::string nul = std::string("b.dll") + '\0' + "c\nd.dll" + '\0';
    testing::WriteBytes(dir.Path("nul.txt"), testing::Bytes(nul.begin(), nul.end()));
    struct Case {
        std::vector<std::string> arguments;
        std::string stdinPath;
        std::vector<std::string> images;  // in the order their JSON documents come
    } cases[] = {
        {{"--files-from", "lines.txt"}, "", {"a.dll", "b.dll", "e.dll"}},
        {{"--files-from", "nul.txt", "-0"}, "", {"a.dll", "b.dll", "c\nd.dll"}},
        {{"--files-from", "-", "--null"}, "nul.txt", {"a.dll", "b.dll", "c\nd.dll"}},
        {{"--files-from=-"}, "lines.txt", {"a.dll", "b.dll", "e.dll"}},
        // A list names files: "-" in it is the file of that name.
        {{"--files-from", "dash.txt"}, "", {"a.dll", "./-"}},
    };
    for (const Case& c : cases) {
        ChildSetup setup;
        setup.workDir = dir.Path("");
        if (!c.stdinPath.empty()) setup.stdinPath = dir.Path(c.stdinPath);
        std::vector<std::string> arguments = {"--format", "json", "-o", "-", "a.dll"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ChildOutcome outcome = RunTabrixChild(arguments, setup);
        std::string shown = c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : std::string());
        EXPECT_EQ(outcome.status, 0) << shown << outcome.err;
        std::vector<std::string> files;
        for (size_t at = 0; (at = outcome.out.find("{\"format_version\":3,\"file\":\"", at)) != std::string::npos;) {
            at += 28;
            files.push_back(outcome.out.substr(at, outcome.out.find('"', at) - at));
        }
        std::vector<std::string> expected;
        for (std::string name : c.images) {
            size_t newline = name.find('\n');
            expected.push_back(newline == std::string::npos ? name : name.replace(newline, 1, "\\n"));
        }
        EXPECT_EQ(files, expected) << shown;
    }
    // Standard input holds the list or an image, not both.
    ChildOutcome both = RunTabrixChild({"--files-from", "-", "-o", "-", "-"});
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.err.substr(0, both.err.find('\n') + 1),
              "tabrix: -: standard input cannot hold both the list of images (--files-from -) and an image\n");
    ChildOutcome missing = RunTabrixChild({"--files-from", dir.Path("no-such-list")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "tabrix: " + dir.Path("no-such-list") +
                               ": cannot read the list of images: No such file or directory\n");
}

// Several text reports on standard output follow one another in the order
// given, each opened by a banner naming its image, then the summary.
TEST(Batch, SeveralTextReportsOnStandardOutputEachUnderItsBanner) {
    ScratchDir dir;
    testing::WriteBytes(dir.Path("a.dll"), testing::BuildSampleImage());
    testing::WriteBytes(dir.Path("b.dll"), testing::BuildSampleImage());
    ChildSetup setup;
    setup.workDir = dir.Path("");
    std::string alone = RunTabrixChild({"-o", "-", "a.dll"}, setup).out;
    std::string aloneB = RunTabrixChild({"-o", "-", "b.dll"}, setup).out;
    ChildOutcome both = RunTabrixChild({"-o", "-", "b.dll", "a.dll"}, setup);
    EXPECT_EQ(both.status, 0);
    EXPECT_TRUE(both.out == testing::Banner("b.dll") + aloneB + testing::Banner("a.dll") + alone);
    EXPECT_EQ(both.err, "tabrix: 2 reports written to standard output, 0 refused, 0 failed\n");
    // One image alone keeps its report as it always was, banner-free.
    EXPECT_EQ(alone.substr(0, 6), "\r\n\r\n\r\n");
    EXPECT_EQ(alone.find("a.dll\r\n"), std::string::npos);
}

// The summary counts what became of each image and says where the reports
// went; --quiet leaves it out, and the messages before it stay.
TEST(Batch, SummaryLineCountsWrittenRefusedAndFailed) {
    ScratchDir dir;
    testing::Bytes image = testing::BuildSampleImage();
    fs::create_directories(dir.Path("x"));
    fs::create_directories(dir.Path("out"));
    testing::WriteBytes(dir.Path("a.dll"), image);
    testing::WriteBytes(dir.Path("x/a.dll"), image);  // clashes with a.dll under -d
    testing::WriteBytes(dir.Path("b.dll"), image);
    testing::WriteBytes(dir.Path("short.dll"), {'M', 'Z'});
    ChildSetup setup;
    setup.workDir = dir.Path("");
    std::vector<std::string> arguments = {"-d", "out", "a.dll", "x/a.dll", "b.dll", "short.dll"};
    ChildOutcome outcome = RunTabrixChild(arguments, setup);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err,
              "tabrix: a.dll and x/a.dll would both write their reports to out/a.txt (--keep-extension (-k) keeps "
              "each image's extension in its report's name; or choose other outputs with -o or -d)\n"
              "tabrix: short.dll: file too short for the DOS header\n"
              "tabrix: 1 report written into out, 2 refused, 1 failed\n");
    arguments.push_back("--quiet");
    ChildOutcome quiet = RunTabrixChild(arguments, setup);
    EXPECT_EQ(quiet.status, 2);
    EXPECT_EQ(quiet.err, outcome.err.substr(0, outcome.err.rfind("tabrix: 1 report")));
}

// SIGTERM in the middle of an eight-thread batch: the program ends by the
// signal, no temporary file is left, and every report there is whole.
TEST(Batch, AnEndingSignalInMidBatchLeavesNoTemporaryFileNorHalfReport) {
    ScratchDir dir;
    testing::Bytes image = testing::BuildSampleImage();
    fs::create_directories(dir.Path("images"));
    for (int i = 0; i < 3000; ++i) testing::WriteBytes(dir.Path("images/i" + std::to_string(i) + ".dll"), image);
    std::string whole = testing::ReportOf(image, kDefaultParts, nullptr, "i0.dll");
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string out = dir.Path("out");
        fs::remove_all(out);
        fs::create_directories(out);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            execl(TABRIX_CLI_PATH, TABRIX_CLI_PATH, "-q", "-j", "8", "-r", "-d", out.c_str(), dir.Path("images").c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // Once some reports are there, and long before all are.
        for (int wait = 0; wait < 2000 && std::distance(fs::directory_iterator(out), fs::directory_iterator()) < 20; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(child, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        std::map<std::string, std::string> reports = TreeOf(out);
        for (const auto& [name, bytes] : reports) {
            ASSERT_EQ(name.find(".tabrix-"), std::string::npos) << "a temporary file is left: " << name;
            // The File Name row is the one row that tells the images apart.
            std::string expected = whole;
            std::string stem = name.substr(0, name.size() - 4);
            expected.replace(expected.find(": i0\r\n"), 6, ": " + stem + "\r\n");
            ASSERT_TRUE(bytes == expected) << name << " is not a whole report";
        }
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), SIGTERM);
            EXPECT_LT(reports.size(), 3000u);
            return;
        }
    }
    GTEST_SKIP() << "the batch ended each time before the signal came";
}

}  // namespace
}  // namespace tabrix
