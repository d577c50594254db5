// Where reports go when a careless or hostile caller sets the stage: links,
// pipes and folders at the output path, outputs that clash or name an
// image, standard output opened on the image, a write that fails midway.
// Each case checks the exit status, the message and every byte left in
// the folder afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "image/image_file.h"
#include "report/report_parts.h"
#include "tests/child_process.h"
#include "tests/pe_builder.h"
#include "tests/test_support.h"

namespace tabrix {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// Everything in a folder: each path with its kind, permission bits and
// bytes, or a link's target.
using Snapshot = std::map<std::string, std::string>;

// Uses lstat, so a link reports its own bits and not its target's. Only the low 07777 bits are
// kept and printed as four octal digits, e.g. "0644". It returns "?" when lstat fails.
std::string ModeText(const fs::path& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return "?";
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return text;
}

// The keys are paths relative to root, so two snapshots of the same scratch folder compare entry
// by entry. Root itself gets no entry. A regular file's entry holds its mode and its full
// contents, so any change of a single byte or permission bit shows up as a difference.
Snapshot Take(const std::string& root) {
    Snapshot snapshot;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(entry.path(), root).string();
        // Links are tested first because the fifo and folder tests follow a link to its target.
        // Without this order, a link to a folder would be listed as "folder" and a dangling link
        // could fall into the file branch.
        if (entry.is_symlink())
            snapshot[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_fifo())
            snapshot[name] = "fifo";
        else if (entry.is_directory())
            snapshot[name] = "folder";
        else
            snapshot[name] = "file " + ModeText(entry.path()) + " " + testing::ReadText(entry.path().string());
    }
    return snapshot;
}

// The paths whose entries differ, each with both entries shortened, so a
// failure names what went wrong without pages of image bytes.
std::string Differences(const Snapshot& actual, const Snapshot& expected) {
    // Any entry longer than 60 characters is cut to its first 60 plus its total length. For
    // example, a 5000-character file entry becomes its first 60 characters then "... (5000
    // bytes)". A path that is absent from one side reads "(nothing)".
    auto brief = [](const Snapshot& snapshot, const std::string& path) {
        auto found = snapshot.find(path);
        if (found == snapshot.end()) return std::string("(nothing)");
        const std::string& entry = found->second;
        return entry.size() <= 60 ? entry : entry.substr(0, 60) + "... (" + std::to_string(entry.size()) + " bytes)";
    };
    // This is the union of both key sets; only the keys are used. Because std::map keeps them
    // sorted, the report lists paths in order.
    std::map<std::string, bool> paths;
    for (const auto& [path, entry] : actual) paths[path] = true;
    for (const auto& [path, entry] : expected) paths[path] = true;
    std::string text;
    for (const auto& [path, unused] : paths) {
        auto a = actual.find(path), e = expected.find(path);
        // A path that exists on only one side counts as a difference, as does one whose entries
        // differ.
        bool same = a != actual.end() && e != expected.end() && a->second == e->second;
        if (!same) text += "  " + path + ": " + brief(actual, path) + " instead of " + brief(expected, path) + "\n";
    }
    // The text is empty exactly when the two snapshots match, which is what the test compares
    // against.
    return text;
}

// These are the sample image's bytes as a string, the form Stage::File takes.
std::string SampleBytes() {
    testing::Bytes image = testing::BuildSampleImage();
    return std::string(image.begin(), image.end());
}

// The report the sample image gets under a given file name.
std::string SampleReport(const std::string& fileName) {
    // These are the expected report bytes. The name passed is the image's base name without its
    // folder (e.g. "b.dll" for sys/b.dll), as the cases use it.
    return testing::ReportOf(testing::BuildSampleImage(), kDefaultParts, nullptr, fileName);
}

// The mask can only be read by setting it, so it is set to 0 and restored at once. 0666 & ~mask is
// the mode a newly created file gets; with mask 022 that is 0644.
std::string NewFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(0666 & ~mask));
    return text;
}

// Stage builds fixture entries inside the scratch folder it refers to. File first creates any
// parent folders, so names like "sys/a.dll" or "out/keep" also make their folders. It then sets
// the mode explicitly, so the mask has no effect on staged files.
struct Stage {
    const ScratchDir& dir;
    void File(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
        fs::create_directories(fs::path(dir.Path(name)).parent_path());
        testing::WriteBytes(dir.Path(name), testing::Bytes(bytes.begin(), bytes.end()));
        chmod(dir.Path(name).c_str(), mode);
    }
    void Image(const std::string& name) const { File(name, SampleBytes()); }
    // The target is stored as given, relative to the link's own folder. It need not exist.
    void Link(const std::string& name, const std::string& target) const {
        fs::create_symlink(target, dir.Path(name));
    }
};

// Each case works like this: what labels failures, and arrange stages the folder before the
// snapshot. arguments come without --quiet, which the loop adds. status and message are the exact
// exit status and standard error expected.
struct HostileCase {
    const char* what;
    std::function<void(const Stage&)> arrange;
    std::vector<std::string> arguments;
    testing::ChildSetup setup;
    int status;
    std::string message;
    // Paths whose entry the run changes, with the entry expected after it.
    std::vector<std::pair<std::string, std::string>> changed;
};

testing::ChildSetup StdoutOn(const std::string& path) {
    testing::ChildSetup setup;
    setup.stdoutPath = path;
    return setup;
}

// At 4096 bytes the report's write stops partway, which the midway-failure case relies on.
testing::ChildSetup FileSizeLimit(long bytes) {
    testing::ChildSetup setup;
    setup.fileSizeLimit = bytes;
    return setup;
}

// The refusals permission bits make, as any caller but root meets them.
testing::ChildSetup Unprivileged() {
    testing::ChildSetup setup;
    setup.unprivileged = true;
    return setup;
}

// kChoose is for clashes that --keep-extension would not settle or where it is already given.
// kKeepOrChoose is for clashes that it would settle.
const char kChoose[] = " (choose other outputs with -o or -d)\n";
const char kKeepOrChoose[] =
    " (--keep-extension (-k) keeps each image's extension in its report's name; or choose other outputs with -o or -d)\n";

// Exit statuses expected below: 0 for success, 1 for clashes and unusable output folders found
// before anything is written, 2 for an image that cannot be read, 3 for an output that is refused
// or fails. Cases marked with geteuid() expect success when run as root, since root passes
// permission bits.
TEST(HostileOutput, EveryCaseEndsClearlyAndLosesNothing) {
    HostileCase cases[] = {
        {"a link at the output path is not written through",
         [](const Stage& s) { s.Image("evil.dll"); s.File("victim", "victim's data\n"); s.Link("evil.txt", "victim"); },
         {"evil.dll"}, {}, 3,
         "tabrix: evil.txt: is a link; the report is not written through it or over it\n", {}},
        {"a dangling link at the output path is not followed either",
         [](const Stage& s) { s.Image("evil.dll"); s.Link("evil.txt", "created-through-link"); },
         {"evil.dll"}, {}, 3,
         "tabrix: evil.txt: is a link; the report is not written through it or over it\n", {}},
        {"a FIFO at a default output path is refused without blocking",
         [](const Stage& s) { s.Image("g.dll"); mkfifo(s.dir.Path("g.txt").c_str(), 0644); },
         {"g.dll"}, {}, 3, "tabrix: g.txt: is a named pipe, not a regular file\n", {}},
        {"a folder at the output path is refused",
         [](const Stage& s) { s.Image("d.dll"); s.File("d.txt/kept", "kept"); },
         {"d.dll"}, {}, 3,
         "tabrix: d.txt: is a folder, not a file (--output-dir DIR writes reports into a folder)\n", {}},
        {"a device named by -o takes the report, which is what the user asked for",
         [](const Stage& s) { s.Image("n.dll"); },
         {"n.dll", "-o", "/dev/null"}, {}, 0, "", {}},
        {"-o /dev/stdout is standard output",
         [](const Stage& s) { s.Image("o.dll"); s.File("stdout.txt", ""); },
         {"o.dll", "-o", "/dev/stdout"}, StdoutOn("stdout.txt"), 0, "",
         {{"stdout.txt", "file 0644 " + SampleReport("o.dll")}}},
        {"two images with one output: nothing is written",
         [](const Stage& s) { s.Image("a.dll"); s.Image("a.exe"); },
         {"a.dll", "a.exe"}, {}, 1,
         std::string("tabrix: a.dll and a.exe would both write their reports to a.txt") + kKeepOrChoose, {}},
        {"two images of one name into one output folder",
         [](const Stage& s) { s.Image("x/a.dll"); s.Image("y/a.dll"); s.File("out/a.txt", "previous report\r\n"); },
         {"-d", "out", "x/a.dll", "y/a.dll"}, {}, 1,
         std::string("tabrix: x/a.dll and y/a.dll would both write their reports to out/a.txt") + kKeepOrChoose, {}},
        {"a folder batch with a clash writes every report but the clashing group's",
         [](const Stage& s) {
             // The arguments list sys/a.ocx after sys/b.dll, yet the message names the group
             // a.dll, a.tlb, a.ocx in argument order among themselves.
             for (const char* name : {"sys/a.dll", "sys/a.tlb", "sys/a.ocx", "sys/b.dll", "sys/c.exe"}) s.Image(name);
             // This file must keep its old bytes, because the clashing group writes nothing while
             // b and c still get reports.
             s.File("out/a.txt", "previous report\r\n");
         },
         {"-d", "out", "sys/a.dll", "sys/a.tlb", "sys/b.dll", "sys/a.ocx", "sys/c.exe"}, {}, 1,
         std::string("tabrix: sys/a.dll, sys/a.tlb and sys/a.ocx would all write their reports to out/a.txt") +
             kKeepOrChoose,
         {{"out/b.txt", "file " + NewFileMode() + " " + SampleReport("b.dll")},
          {"out/c.txt", "file " + NewFileMode() + " " + SampleReport("c.exe")}}},
        {"--keep-extension gives every image of a folder a report of its own",
         [](const Stage& s) {
             for (const char* name : {"sys/a.dll", "sys/a.tlb", "sys/b.dll"}) s.Image(name);
             // This makes the out folder exist, since -d refuses a missing folder, as a later case
             // shows.
             s.File("out/keep", "kept");
         },
         {"-k", "-d", "out", "sys/a.dll", "sys/a.tlb", "sys/b.dll"}, {}, 0, "",
         {{"out/a.dll.txt", "file " + NewFileMode() + " " + SampleReport("a.dll")},
          {"out/a.tlb.txt", "file " + NewFileMode() + " " + SampleReport("a.tlb")},
          {"out/b.dll.txt", "file " + NewFileMode() + " " + SampleReport("b.dll")}}},
        {"--keep-extension still refuses images of one name in two folders",
         [](const Stage& s) { s.Image("x/a.dll"); s.Image("y/a.dll"); s.Image("y/b.dll"); s.File("out/keep", "kept"); },
         {"--keep-extension", "--output-dir=out", "x/a.dll", "y/a.dll", "y/b.dll"}, {}, 1,
         std::string("tabrix: x/a.dll and y/a.dll would both write their reports to out/a.dll.txt") + kChoose,
         {{"out/b.dll.txt", "file " + NewFileMode() + " " + SampleReport("b.dll")}}},
        {"an output folder that does not exist is named once, before any image is read",
         [](const Stage& s) { s.Image("a.dll"); s.Image("b.dll"); },
         {"-d", "missing", "a.dll", "b.dll", "nosuch.dll"}, {}, 1,
         "tabrix: missing: cannot write reports into this folder: No such file or directory\n", {}},
        {"an output folder that is a file",
         [](const Stage& s) { s.Image("a.dll"); s.File("out", "a file"); },
         {"-d", "out", "a.dll"}, {}, 1, "tabrix: out: cannot write reports into this folder: Not a directory\n", {}},
        {"a folder that refuses new files is named",
         [](const Stage& s) { s.Image("a.dll"); s.File("ro/keep", "kept"); chmod(s.dir.Path("ro").c_str(), 0555); },
         {"a.dll", "-o", "ro/a.txt"}, {}, geteuid() == 0 ? 0 : 3,
         geteuid() == 0 ? "" : "tabrix: ro/: cannot create a.txt in this folder: Permission denied\n",
         geteuid() == 0 ? std::vector<std::pair<std::string, std::string>>{{"ro/a.txt", "file " + NewFileMode() + " " + SampleReport("a.dll")}}
                        : std::vector<std::pair<std::string, std::string>>{}},
        {"a folder that refuses new files is named, also when the tests run as root",
         [](const Stage& s) { s.Image("a.dll"); s.File("ro/keep", "kept"); chmod(s.dir.Path("ro").c_str(), 0555); },
         {"a.dll", "-o", "ro/a.txt"}, Unprivileged(), 3,
         "tabrix: ro/: cannot create a.txt in this folder: Permission denied\n", {}},
        {"a read-only report is not replaced, also when the tests run as root",
         [](const Stage& s) { s.Image("r.dll"); s.File("r.txt", "previous report\r\n", 0444); },
         {"r.dll"}, Unprivileged(), 3, "tabrix: r.txt: cannot write the report: Permission denied\n", {}},
        {"an output that is another image",
         [](const Stage& s) { s.Image("b.dll"); s.Image("b.txt"); },
         {"b.dll", "b.txt"}, {}, 1,
         std::string("tabrix: the reports of b.dll and b.txt would be written over the image b.txt") + kChoose, {}},
        {"an image whose own report would replace it",
         [](const Stage& s) { s.Image("image.txt"); },
         {"image.txt"}, {}, 1,
         std::string("tabrix: image.txt: its report would be written over the image itself") + kChoose, {}},
        {"an output that is a hard link of the image",
         [](const Stage& s) { s.Image("h.dll"); fs::create_hard_link(s.dir.Path("h.dll"), s.dir.Path("h2.dll")); },
         {"h.dll", "-o", "h2.dll"}, {}, 1,
         std::string("tabrix: h.dll: its report would be written over the image itself") + kChoose, {}},
        {"standard output opened on the image",
         [](const Stage& s) { s.Image("c.dll"); },
         {"c.dll", "-o", "-"}, StdoutOn("c.dll"), 1, "tabrix: standard output is the image c.dll itself\n", {}},
        {"a write that fails midway keeps the previous report",
         [](const Stage& s) { s.Image("w.dll"); s.File("w.txt", "previous report\r\n"); },
         {"w.dll"}, FileSizeLimit(4096), 3, "tabrix: w.txt: cannot write the report: File too large\n", {}},
        {"a folder given as the image says why it cannot be read",
         [](const Stage& s) { s.File("folder.dll/inside", "x"); },
         {"folder.dll"}, {}, 2, "tabrix: folder.dll: Is a directory\n", {}},
        {"usage text that cannot be written",
         [](const Stage&) {},
         {"--help"}, StdoutOn("/dev/full"), 3,
         "tabrix: cannot write the usage text to standard output: No space left on device\n", {}},
        {"replacing a private report keeps it private",
         [](const Stage& s) { s.Image("p.dll"); s.File("p.txt", "previous report\r\n", 0600); },
         {"p.dll"}, {}, 0, "", {{"p.txt", "file 0600 " + SampleReport("p.dll")}}},
        {"a read-only report is not replaced",
         [](const Stage& s) { s.Image("r.dll"); s.File("r.txt", "previous report\r\n", 0444); },
         {"r.dll"}, {}, geteuid() == 0 ? 0 : 3, geteuid() == 0 ? "" : "tabrix: r.txt: cannot write the report: Permission denied\n",
         geteuid() == 0 ? std::vector<std::pair<std::string, std::string>>{{"r.txt", "file 0444 " + SampleReport("r.dll")}}
                        : std::vector<std::pair<std::string, std::string>>{}},
        {"a new report, into an output folder",
         [](const Stage& s) { s.Image("sys/q.dll"); s.File("out/keep", "kept"); },
         {"--output-dir=out/", "sys/q.dll"}, {}, 0, "",
         {{"out/q.txt", "file " + NewFileMode() + " " + SampleReport("q.dll")}}},
    };
    // Each case gets a fresh scratch folder. The expected snapshot is taken after staging and
    // before the run, then overlaid with the changed entries. Any other change the run makes,
    // including a new file, shows up as a difference.
    for (HostileCase& c : cases) {
        ScratchDir dir;
        c.arrange(Stage{dir});
        Snapshot expected = Take(dir.Path(""));
        for (const auto& [path, entry] : c.changed) expected[path] = entry;
        // Relative arguments and output names resolve inside the scratch folder.
        c.setup.workDir = dir.Path("");
        // Only relative standard output paths are moved into the scratch folder. Absolute ones
        // such as /dev/full are kept as they are.
        if (!c.setup.stdoutPath.empty() && c.setup.stdoutPath[0] != '/') c.setup.stdoutPath = dir.Path(c.setup.stdoutPath);
        // The messages each case is about, without the batch's summary.
        c.arguments.insert(c.arguments.begin(), "--quiet");
        testing::ChildOutcome run = testing::RunTabrixChild(c.arguments, c.setup);
        // Standard error is shown with a wrong status so the failure says why.
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
        EXPECT_EQ(run.err, c.message) << c.what;
        // A file written through a link, into a pipe, or beside a folder would appear here as an
        // extra or altered entry.
        EXPECT_EQ(Differences(Take(dir.Path("")), expected), "") << c.what;
    }
}

// A named pipe given with -o takes the report as it is written, as a
// reader on its other end expects.
TEST(HostileOutput, ANamedPipeGivenWithOTakesTheReport) {
    // Unlike the default-output FIFO case, the pipe named with -o is expected to receive the
    // report.
    ScratchDir dir;
    Stage{dir}.Image("p.dll");
    std::string pipe = dir.Path("pipe");
    // ASSERT stops the test here, because without the pipe the reader thread below would not see a
    // FIFO.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO blocks until both ends are open, so the reader must run concurrently or the
    // child's open for writing would wait forever. The reader reads to end of file, which comes
    // when the child closes its end.
    std::thread reader([&] {
        std::ifstream in(pipe, std::ios::binary);
        received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    testing::ChildSetup setup;
    setup.workDir = dir.Path("");
    testing::ChildOutcome run = testing::RunTabrixChild({"p.dll", "-o", "pipe"}, setup);
    // The join ensures received is complete before it is compared.
    reader.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(received, SampleReport("p.dll"));
}

}  // namespace
}  // namespace tabrix
