// The command line as a person or a script meets it: statuses, messages
// and where the reports go.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "image/image_file.h"
#include "report/part_table.h"
#include "report/report_parts.h"
#include "report/report_status.h"
#include "tabrix_version_full.h"
#include "tests/command_line.h"
#include "tests/damaged_images.h"
#include "tests/pe_builder.h"
#include "tests/test_support.h"

namespace tabrix {
namespace {

using testing::PeBuilder;
using testing::ScratchDir;

using testing::Outcome;
using testing::Quote;
using testing::RunTabrix;

// Each test gets a fresh scratch folder holding sample.dll, built by BuildSampleImage. image keeps
// that file's full path.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        image = dir.Path("sample.dll");
        testing::WriteBytes(image, testing::BuildSampleImage());
    }
    ScratchDir dir;
    std::string image;
};

// With no output option, the report replaces the image's extension with .txt in the same folder. A
// single image prints no summary line, so standard error stays empty. Reports name only the file,
// not its folder.
TEST_F(CommandLine, WritesBesideTheImageByDefault) {
    Outcome run = RunTabrix(dir, Quote(image));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(testing::ReadText(dir.Path("sample.txt")), testing::ReportOf(testing::BuildSampleImage(), kDefaultParts, nullptr, "sample.dll"));
}

// The parts given to -s are compared in either order, info,dos and dos,info, against one expected
// report. This shows that the list's order does not change the report, and that options may follow
// the image.
TEST_F(CommandLine, SectionListAndOutputInAnyOrder) {
    Outcome run = RunTabrix(dir, "-s info,dos " + Quote(image) + " --output=" + Quote(dir.Path("out.txt")));
    EXPECT_EQ(run.status, 0) << run.err;
    std::string expected =
        testing::ReportOf(testing::BuildSampleImage(), kPartFileInformation | kPartDosHeader, nullptr, "sample.dll");
    EXPECT_EQ(testing::ReadText(dir.Path("out.txt")), expected);
    Outcome toStdout = RunTabrix(dir, "--sections=dos,info -o - " + Quote(image));
    EXPECT_EQ(toStdout.status, 0);
    EXPECT_EQ(toStdout.out, expected);
}

// Status 2 is a load failure. The message is the path followed by the system's reason, and no
// report file is created for it.
TEST_F(CommandLine, MissingImageExitsTwoAndCreatesNothing) {
    Outcome run = RunTabrix(dir, Quote(dir.Path("missing.exe")));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "tabrix: " + dir.Path("missing.exe") + ": No such file or directory\n");
    EXPECT_FALSE(testing::FileExists(dir.Path("missing.txt")));
}

TEST_F(CommandLine, ShortImageNamesTheHeaderItCouldNotRead) {
    testing::Bytes shortImage = testing::BuildSampleImage();
    // As the expected message shows, 0x90 bytes keep the DOS header but end before the PE file
    // header.
    testing::Truncate(shortImage, 0x90);
    testing::WriteBytes(dir.Path("short.bin"), shortImage);
    Outcome run = RunTabrix(dir, Quote(dir.Path("short.bin")));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "tabrix: " + dir.Path("short.bin") + ": file too short for the PE file header\n");
}

TEST_F(CommandLine, UnwritableOutputExitsThreeWithTheReason) {
    Outcome run = RunTabrix(dir, Quote(image) + " -o " + Quote(dir.Path("no/such/out.txt")));
    // Status 3 is an output failure.
    EXPECT_EQ(run.status, 3);
    // The folder is what refuses a new file, so the message names it.
    EXPECT_EQ(run.err, "tabrix: " + dir.Path("no/such/") + ": cannot create out.txt in this folder: No such file or directory\n");
}

// Without an export directory the DOS header's bytes 20-23 are read as
// NumberOfFunctions: 0xFFFFFFFF rows, cut at the ceiling.
TEST_F(CommandLine, ReportCutAtTheCeilingExitsThreeAndSaysSo) {
    // An image with one .text section and no export directory, so the export part falls back to
    // the DOS header bytes that SetU32 overwrites.
    PeBuilder builder;
    builder.AddSection(".text", 0x1000, 0x60000020).data.assign(0x10, 0xC3);
    testing::Bytes hostile = builder.Build();
    testing::SetU32(hostile, 20, 0xFFFFFFFFu);
    testing::WriteBytes(dir.Path("hostile.dll"), hostile);
    Outcome run = RunTabrix(dir, Quote(dir.Path("hostile.dll")) + " -s exports");
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "tabrix: " + dir.Path("hostile.txt") + ": report cut at its 64 MiB ceiling (" +
                           dir.Path("hostile.dll") + " has damaged tables)\n");
    // The text report stops exactly at kReportCeiling bytes, neither short of it nor past it.
    EXPECT_EQ(std::filesystem::file_size(dir.Path("hostile.txt")), kReportCeiling);
}

TEST_F(CommandLine, SeveralImagesReturnTheWorstStatus) {
    // One good image and one missing one: the worst status, 2, is returned, and the good image's
    // report is still written.
    Outcome run = RunTabrix(dir, Quote(image) + " " + Quote(dir.Path("missing.dll")));
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(testing::FileExists(dir.Path("sample.txt")));
}

TEST_F(CommandLine, ImagesAfterTheDoubleDashAreImagesEvenWithADash) {
    testing::WriteBytes(dir.Path("-s"), testing::BuildSampleImage());
    // After --, an argument that looks like an option is a file name, and the report names it as
    // given.
    Outcome run = RunTabrix(dir, "-o - -- " + Quote(dir.Path("-s")));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, testing::ReportOf(testing::BuildSampleImage(), kDefaultParts, nullptr, "-s"));
}

// Each usage error names what was wrong on one line, and where help is.
TEST_F(CommandLine, UsageErrorsExitOneWithTheReasonOnOneLine) {
    // Each case pairs arguments with the reason expected between "tabrix: " and the help hint.
    // Every case must exit 1, write nothing to standard output, and give exactly one line on
    // standard error.
    struct Case {
        const char* arguments;
        const char* reason;
    };
    // The cases show that an unknown long option is reported as unknown or ambiguous, because long
    // options may be abbreviated. --jobs takes 1 to 1024, -o with a file allows only one image,
    // and -o and -d exclude each other.
    const Case cases[] = {
        {"", "no image given"},
        {"--bogus x.dll", "unknown or ambiguous option '--bogus'"},
        {"x.dll --bogus=1", "unknown or ambiguous option '--bogus=1'"},
        {"-x x.dll", "unknown option '-x'"},
        {"-s nosuch x.dll", "unknown section 'nosuch'"},
        {"-s imports,debug,foo x.dll", "unknown section 'foo' in 'imports,debug,foo'"},
        {"-s imports,,debug x.dll", "an empty section name in 'imports,,debug'"},
        {"--sections= x.dll", "an empty section name"},
        {"-s '' x.dll", "an empty section name"},
        {"x.dll -o", "option --output (-o) needs a value"},
        {"x.dll --sections", "option --sections (-s) needs a value"},
        {"--output= x.dll", "the output path is empty"},
        {"-o a.txt x.dll y.dll", "--output takes one image only (or '-' for standard output)"},
        {"--format json -o a.json x.dll y.dll", "--output takes one image only (or '-' for standard output)"},
        {"-j 0 x.dll", "the number of jobs '0' is not a whole number from 1 to 1024"},
        {"--jobs=2x x.dll", "the number of jobs '2x' is not a whole number from 1 to 1024"},
        {"-j -3 x.dll", "the number of jobs '-3' is not a whole number from 1 to 1024"},
        {"-0 x.dll", "--null (-0) says how the list of --files-from is separated, and no list is given"},
        {"--files-from= x.dll", "the list file's path is empty"},
        {"--format xml x.dll", "unknown format 'xml' (text or json)"},
        {"x.dll --format", "option --format needs a value"},
        {"-d '' x.dll", "the output folder is empty"},
        {"-o a.txt -d out x.dll", "--output and --output-dir exclude each other"},
        {"x.dll --output-dir", "option --output-dir (-d) needs a value"},
        {"--help=yes", "option --help (-h) takes no value"},
        {"--layout pe64 x.dll", "unknown layout 'pe64' (pe32 or auto)"},
        {"--layout= x.dll", "unknown layout '' (pe32 or auto)"},
        {"x.dll --layout", "option --layout needs a value"},
    };
    for (const Case& c : cases) {
        Outcome run = RunTabrix(dir, c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments;
        EXPECT_EQ(run.err, std::string("tabrix: ") + c.reason + "; try 'tabrix --help'\n") << c.arguments;
        EXPECT_EQ(run.out, "") << c.arguments;
    }
}

// The sample with Magic 0x20B: it loads in either reading, so the note's
// effect on the exit status shows.
testing::Bytes SampleClaimingPe32Plus() {
    // Only Magic changes. The rest is the PE32 sample, so the file loads in the PE32 layout while
    // claiming PE32+.
    PeBuilder builder = testing::SampleBuilder();
    builder.optional.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    return builder.Build();
}

TEST_F(CommandLine, Pe32PlusImageReadAsPe32GetsANoteAndItsUsualStatus) {
    const testing::Bytes claiming = SampleClaimingPe32Plus();
    const std::string path = dir.Path("claims64.dll");
    testing::WriteBytes(path, claiming);
    const std::string note = "tabrix: " + path +
                             ": a PE32+ (64-bit) image, read in the PE32 layout; --layout auto reads it in its own\n";
    // Both spellings of the option must behave the same. The note goes to standard error, the
    // report is unchanged, and the status stays 0.
    for (const char* layout : {"--layout pe32 ", "--layout=pe32 "}) {
        Outcome run = RunTabrix(dir, layout + Quote(path) + " -o -");
        EXPECT_EQ(run.status, 0) << layout;
        EXPECT_EQ(run.err, note) << layout;
        EXPECT_EQ(run.out, testing::ReportOf(claiming, kDefaultParts, nullptr, "claims64.dll")) << layout;
    }
    // A note comes before the message of a run that fails, whose status
    // stays the failure's.
    const std::string pe32Plus = dir.Path("pe32plus.dll");
    // A real PE32+ image forced into the PE32 layout fails at the export directory. The note still
    // comes first, and the status is the failure's 2.
    testing::WriteBytes(pe32Plus, testing::BuildPe32PlusSampleImage());
    Outcome failed = RunTabrix(dir, "--layout pe32 " + Quote(pe32Plus) + " -o -");
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.err, "tabrix: " + pe32Plus +
                              ": a PE32+ (64-bit) image, read in the PE32 layout; --layout auto reads it in its own\n"
                              "tabrix: " + pe32Plus + ": file too short for the export directory\n");
}

// Without --layout each image is read in its own layout: a PE32+ image's
// report is its --layout auto report, a PE32 image's the one it always had.
TEST_F(CommandLine, EachImageIsReadInItsOwnLayoutByDefault) {
    const testing::Bytes pe32Plus = testing::BuildPe32PlusSampleImage();
    testing::WriteBytes(dir.Path("pe32plus.dll"), pe32Plus);
    // JSON documents name their file: they are compared from "layout" on.
    auto body = [](const std::string& report) {
        // A text report has no "layout" key, so it is compared whole.
        size_t layout = report.find("\"layout\"");
        return layout == std::string::npos ? report : report.substr(layout);
    };
    // No --layout and --layout auto must give the same reports. The PE32+ image matches its Auto
    // report and the PE32 sample its Pe32 report, in both formats.
    for (const char* layout : {"", "--layout auto "}) {
        for (ReportFormat format : {ReportFormat::Text, ReportFormat::Json}) {
            bool json = format == ReportFormat::Json;
            const std::string extension = json ? ".json" : ".txt";
            Outcome run = RunTabrix(dir, layout + std::string(json ? "--format json " : "") +
                                             Quote(dir.Path("pe32plus.dll")) + " " + Quote(image));
            EXPECT_EQ(run.status, 0) << layout << run.err;
            // With two images a summary line appears, saying the reports went beside their images.
            EXPECT_EQ(run.err, "tabrix: 2 reports written beside their images, 0 refused, 0 failed\n") << layout;
            EXPECT_EQ(body(testing::ReadText(dir.Path("pe32plus" + extension))),
                      body(testing::ReportOf(pe32Plus, kDefaultParts, LayoutChoice::Auto, nullptr, "pe32plus.dll",
                                             format)))
                << layout << extension;
            EXPECT_EQ(body(testing::ReadText(dir.Path("sample" + extension))),
                      body(testing::ReportOf(testing::BuildSampleImage(), kDefaultParts, LayoutChoice::Pe32, nullptr,
                                             "sample.dll", format)))
                << layout << extension;
        }
    }
}

TEST_F(CommandLine, HelpAndVersion) {
    // --he is an abbreviation of --help. Help ends the run before any image is read, so no
    // sample.txt is created even though an image is given.
    Outcome help = RunTabrix(dir, Quote(image) + " --he");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: tabrix [OPTIONS] IMAGE...\n", 0), 0u) << help.out;
    EXPECT_FALSE(testing::FileExists(dir.Path("sample.txt")));
    Outcome version = RunTabrix(dir, "-V");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tabrix " TABRIX_VERSION_FULL "\n");
}

// The manual page and the bash completion take the part names from the usage
// text, so it names every part -s takes, each as an item of a list.
TEST_F(CommandLine, UsageTextNamesEveryPart) {
    const std::string usage = RunTabrix(dir, "-h").out;
    // A name counts only as a whole list item. It must be preceded by a comma or a space, and
    // followed by a comma, semicolon, colon, space or line end. For example, "dos" inside a longer
    // word would not match.
    auto listed = [&usage](std::string_view name) {
        for (size_t at = usage.find(name); at != std::string::npos; at = usage.find(name, at + 1)) {
            char before = at > 0 ? usage[at - 1] : ' ', after = usage[at + name.size()];
            if ((before == ',' || before == ' ') && (after == ',' || after == ';' || after == ':' || after == '\n' || after == ' '))
                return true;
        }
        return false;
    };
    // Each part's -s name and its heading key must both appear.
    for (const ReportPart& part : ReportPartTable()) {
        EXPECT_TRUE(listed(part.name)) << part.name;
        EXPECT_TRUE(listed(part.heading.key)) << part.heading.key;
    }
    EXPECT_TRUE(listed("all"));
    EXPECT_TRUE(listed("full"));
}

// README shows the usage text as the program prints it; both come from the
// option table, so a new option shows up in both or this fails.
TEST_F(CommandLine, ReadmeShowsTheUsageText) {
    std::string readme = testing::ReadText(TABRIX_README_PATH);
    const std::string fence = "## Command line\n\n```\n";
    // Takes the text between the fence after the "## Command line" heading and the next closing
    // fence. It must equal the -h output byte for byte.
    size_t start = readme.find(fence);
    ASSERT_NE(start, std::string::npos);
    start += fence.size();
    size_t end = readme.find("```\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(readme.substr(start, end - start), RunTabrix(dir, "-h").out);
}

TEST_F(CommandLine, JsonGoesBesideTheImageAsNameJson) {
    Outcome run = RunTabrix(dir, "--format json " + Quote(image));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(testing::FileExists(dir.Path("sample.txt")));
    // The expected document is made with the bare file name, while the written one names the path
    // as given on the command line.
    std::string expected = testing::ReportOf(testing::BuildSampleImage(), kDefaultParts, nullptr, "sample.dll",
                                             ReportFormat::Json);
    // Only the path, which the document names, differs.
    std::string written = testing::ReadText(dir.Path("sample.json"));
    EXPECT_EQ(written.substr(written.find("\"layout\"")), expected.substr(expected.find("\"layout\"")));
    Outcome toStdout = RunTabrix(dir, "--format=json -o - " + Quote(image));
    // The same document goes to a file or to standard output.
    EXPECT_EQ(toStdout.out, written);
}

// One line per image in the order given; an image that cannot be loaded
// gets a line with its error, and the worst status is returned.
TEST_F(CommandLine, SeveralImagesToStandardOutputGiveJsonLines) {
    testing::Bytes shortImage = testing::BuildSampleImage();
    testing::Truncate(shortImage, 0x90);
    testing::WriteBytes(dir.Path("short.bin"), shortImage);
    // The same image appears first and last, and two failures sit between them, one short and one
    // missing. Each gets its own line in argument order.
    Outcome run = RunTabrix(dir, "--format json -o - " + Quote(image) + " " + Quote(dir.Path("short.bin")) + " " +
                                     Quote(dir.Path("missing.dll")) + " " + Quote(image));
    EXPECT_EQ(run.status, 2);
    std::vector<std::string> lines;
    // Splits the output at each line break. A trailing piece without one would be dropped, so the
    // size check also shows that every line ends.
    for (size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(run.out.substr(start, end - start));
    ASSERT_EQ(lines.size(), 4u) << run.out;
    std::string document = "{\"format_version\":3,\"file\":\"" + image + "\",\"layout\":\"pe32\",";
    EXPECT_EQ(lines[0].rfind(document, 0), 0u);
    // An error document carries the step that failed and the same message that standard error
    // shows.
    EXPECT_EQ(lines[1], "{\"format_version\":3,\"file\":\"" + dir.Path("short.bin") +
                            "\",\"error\":{\"step\":\"file_header\",\"message\":\"file too short for the PE file header\"}}");
    EXPECT_EQ(lines[2], "{\"format_version\":3,\"file\":\"" + dir.Path("missing.dll") +
                            "\",\"error\":{\"step\":\"open\",\"message\":\"No such file or directory\"}}");
    // The same image twice gives identical lines.
    EXPECT_EQ(lines[3], lines[0]);
    // The messages still go to stderr, as for text.
    EXPECT_NE(run.err.find("short.bin: file too short for the PE file header"), std::string::npos) << run.err;
}

// One image or many: on standard output a load failure gives its error
// document, so a script reading the output always gets a line per image.
TEST_F(CommandLine, OneUnloadableImageGivesItsMessageAndItsErrorDocument) {
    Outcome run = RunTabrix(dir, "--format json -o - " + Quote(dir.Path("missing.dll")));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "{\"format_version\":3,\"file\":\"" + dir.Path("missing.dll") +
                           "\",\"error\":{\"step\":\"open\",\"message\":\"No such file or directory\"}}\n");
    EXPECT_EQ(run.err, "tabrix: " + dir.Path("missing.dll") + ": No such file or directory\n");
    // Into a file, a failed load writes nothing.
    run = RunTabrix(dir, "--format json -o " + Quote(dir.Path("out.json")) + " " + Quote(dir.Path("missing.dll")));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(testing::FileExists(dir.Path("out.json")));
}

TEST_F(CommandLine, JsonCutAtTheCeilingIsWholeAndExitsThree) {
    // The hostile image floods the export table until the ceiling.
    testing::WriteBytes(dir.Path("hostile.dll"), testing::EndlessExports());
    Outcome run = RunTabrix(dir, "--format json " + Quote(dir.Path("hostile.dll")));
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "tabrix: " + dir.Path("hostile.json") + ": report cut at its 64 MiB ceiling (" +
                           dir.Path("hostile.dll") + " has damaged tables)\n");
    std::string json = testing::ReadText(dir.Path("hostile.json"));
    // Unlike the text report, the JSON one may end below the ceiling, because the cut still closes
    // every open array and object.
    EXPECT_LE(json.size(), kReportCeiling);
    // The functions reached the ceiling; the names that follow them stay
    // empty.
    const std::string end = "}],\"names\":[],\"truncated\":true},\"truncated\":true}\n";
    // Makes sure the file is long enough for the closing text to be compared.
    ASSERT_GT(json.size(), end.size());
    EXPECT_EQ(json.substr(json.size() - end.size()), end);
}

TEST(BundledSample, IsTheBuildersSampleImage) {
    // The sample file shipped with the program must equal what the builder makes today, byte for
    // byte.
    testing::Bytes built = testing::BuildSampleImage();
    EXPECT_EQ(testing::ReadText(TABRIX_SAMPLE_PATH), std::string(built.begin(), built.end()));
}

}  // namespace
}  // namespace tabrix
