// A report shown on a terminal: names taken from the image cannot move the
// cursor, retitle the window or forge lines. Files and pipes still get
// every byte as it stands.
#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "image/image_file.h"
#include "report/report_parts.h"
#include "report/text/text_columns.h"
#include "tests/child_process.h"
#include "tests/golden_text.h"
#include "tests/pe_builder.h"
#include "tests/resource_builder.h"
#include "tests/resource_images.h"
#include "tests/test_support.h"

namespace tabrix {
namespace {

using testing::ScratchDir;

// Each name is longer than its column, so no padding depends on its length
// and the terminal's report is the pipe's with each name, found once,
// replaced.
const std::string kPadding(70, 'n');
const std::pair<std::string, std::string> kNames[] = {
    {".t\x1b[2Jx", ".t\\x1b[2Jx"},                                              // section name: clear screen
    {"mod\x1b]0;pwned\x07.dll", "mod\\x1b]0;pwned\\x07.dll"},                    // export module: window title
    {"Exp\r\nFORGED LINE" + kPadding, "Exp\\x0d\\x0aFORGED LINE" + kPadding},   // export name: a forged line
    {"K32\xc2\x9b" "31m.dll", "K32\\xc2\\x9b31m.dll"},                          // import module: C1 CSI in UTF-8
    {"Gr\xc3\xbc\xc3\x9f" "e\x7f\x01" + kPadding, "Gr\xc3\xbc\xc3\x9f" "e\\x7f\\x01" + kPadding},  // ü and ß stay
};

testing::Bytes HostileNamesImage() {
    testing::PeBuilder builder;
    builder.AddSection(kNames[0].first, 0x1000, 0x60000020).data.assign(0x30, 0xC3);
    builder.AddSection(".rdata", 0x2000, 0x40000040);
    builder.AddExports(0x2000, kNames[1].first, {{kNames[2].first, 0x1010}});
    builder.AddSection(".idata", 0x3000, 0xC0000040);
    builder.AddImports(0x3000, {{kNames[3].first, {{kNames[4].first}}}});
    return builder.Build();
}

// What tabrix writes to a raw pseudo-terminal with arguments, given as
// standard output or (onStderr) as standard error; false when
// none can be had.
bool ShownOnTerminal(const std::vector<std::string>& arguments, testing::ChildOutcome& shown, bool onStderr = false) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
    // Raw: the terminal passes every byte through, CR LF included.
    termios mode;
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    testing::ChildSetup setup;
    setup.terminalMaster = master;
    setup.terminalSlave = slave;
    setup.terminalIsStderr = onStderr;
    shown = testing::RunTabrixChild(arguments, setup);
    close(master);
    return true;
}

// A version string's key comes from the image as its value does: on a
// terminal both are escaped. Both are longer than their columns.
TEST(TerminalOutput, VersionKeysAreEscapedAsTheirValues) {
    ScratchDir dir;
    const std::u16string padding(50, u'k');
    const testing::Bytes image = testing::ImageWithVersionBlock(testing::EncodeVersionBlock(testing::VersionInfoBlock(
        0x10000, 0, 0,
        {testing::StringFileInfoBlock(u"040904B0", {{u"T\x1b]0;pwned\x07" + padding, u"v\x1b[2J" + padding}})})));
    testing::WriteBytes(dir.Path("version.dll"), image);
    std::string fileReport = testing::ReportOf(image, kPartVersion, nullptr, "version.dll");
    ASSERT_NE(fileReport.find("T\x1b]0;pwned\x07"), std::string::npos);
    testing::ChildOutcome shown;
    if (!ShownOnTerminal({dir.Path("version.dll"), "-s", "version", "-o", "-"}, shown))
        GTEST_SKIP() << "no pseudo-terminal to be had here";
    EXPECT_EQ(shown.status, 0) << shown.err;
    std::string expected = testing::Replaced(fileReport, "T\x1b]0;pwned\x07", "T\\x1b]0;pwned\\x07");
    EXPECT_EQ(shown.out, testing::Replaced(expected, "v\x1b[2J", "v\\x1b[2J"));
}

TEST(TerminalOutput, ControlBytesInImageNamesAreEscapedOnATerminalOnly) {
    ScratchDir dir;
    testing::Bytes image = HostileNamesImage();
    testing::WriteBytes(dir.Path("names.dll"), image);
    std::string fileReport = testing::ReportOf(image, kDefaultParts, nullptr, "names.dll");
    ASSERT_NE(fileReport.find(kNames[2].first), std::string::npos);

    testing::ChildOutcome piped = testing::RunTabrixChild({dir.Path("names.dll"), "-o", "-"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, fileReport) << "a pipe gets the bytes a file gets";

    testing::ChildOutcome shown;
    if (!ShownOnTerminal({dir.Path("names.dll"), "-o", "-"}, shown)) GTEST_SKIP() << "no pseudo-terminal to be had here";
    EXPECT_EQ(shown.status, 0) << shown.err;

    std::string expected = fileReport;
    for (const auto& [raw, escaped] : kNames) expected = testing::Replaced(expected, raw, escaped);
    EXPECT_EQ(shown.out, expected);
}

// Names on stderr come from the command line and the file system: on a
// terminal their control bytes are escaped as the report's are; a pipe gets
// them as they stand.
TEST(TerminalOutput, ControlBytesInNamesOnStandardErrorAreEscapedOnATerminalOnly) {
    ScratchDir dir;
    const std::string missing = dir.Path("gone\x1b]0;pwned\x07.dll");
    testing::ChildOutcome piped = testing::RunTabrixChild({missing});
    EXPECT_EQ(piped.err, "tabrix: " + missing + ": No such file or directory\n");

    testing::ChildOutcome shown;
    if (!ShownOnTerminal({missing}, shown, true)) GTEST_SKIP() << "no pseudo-terminal to be had here";
    EXPECT_EQ(shown.status, 2);
    EXPECT_EQ(shown.err, "tabrix: " + dir.Path("gone\\x1b]0;pwned\\x07.dll") + ": No such file or directory\n");
}

// Started without standard streams, the program opens nothing in their
// place but the null device: a report asked for on a closed standard
// output is a failure, never a write to the image or to nothing.
TEST(TerminalOutput, ClosedStandardStreamsAreNeverTakenByAFile) {
    ScratchDir dir;
    testing::WriteBytes(dir.Path("a.dll"), testing::BuildSampleImage());
    for (std::vector<int> closed : {std::vector<int>{1}, std::vector<int>{0, 1}}) {
        testing::ChildSetup setup;
        setup.closedStreams = closed;
        testing::ChildOutcome run = testing::RunTabrixChild({dir.Path("a.dll"), "-o", "-"}, setup);
        EXPECT_EQ(run.status, 3) << closed.size();
        EXPECT_EQ(run.err, "tabrix: standard output is closed: the report has nowhere to go\n") << closed.size();
        const testing::Bytes sample = testing::BuildSampleImage();
        EXPECT_EQ(testing::ReadText(dir.Path("a.dll")), std::string(sample.begin(), sample.end()));
    }
    testing::ChildSetup setup;
    setup.closedStreams = {0, 1};
    testing::ChildOutcome toFile = testing::RunTabrixChild({dir.Path("a.dll"), "-o", dir.Path("a.txt")}, setup);
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(testing::ReadText(dir.Path("a.txt")), testing::ReportOf(testing::BuildSampleImage(), kDefaultParts, nullptr, "a.dll"));
}

TEST(AppendEscaped, EscapesControlBytesAndNothingElse) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain.dll", "plain.dll"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1f\x20\x7e\x7f", "\\x1f \x7e\\x7f"},
        {"\xc2\x80\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9f\xc2\xa0"},  // C1 controls; NBSP stays
        {"\xc2", "\xc2"},                                               // a lone lead byte at the end
        {"\x9b\x80", "\x9b\x80"},                                       // not UTF-8 C1: left alone
        {"back\\slash", "back\\slash"},
    };
    for (const auto& [text, escaped] : cases) {
        std::string out;
        AppendEscaped(out, text);
        EXPECT_EQ(out, escaped) << ::testing::PrintToString(text);
    }
}

}  // namespace
}  // namespace tabrix
