// What the command line takes as an image: a file, a pipe given by its
// path, standard input ("-"); and the files it refuses as no PE image,
// each with its reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "report/report_parts.h"

#include "tests/command_line.h"
#include "tests/damaged_images.h"
#include "tests/layout_part_images.h"
#include "tests/loader_images.h"
#include "tests/provenance_images.h"
#include "tests/test_support.h"

namespace tabrix::testing {
namespace {

// The parts that read the whole file or ask for its size.
constexpr char kWholeFileParts[] = "-s checksum,sectioninfo,overlay,debug,loadconfig";

std::string HexDigits(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// A JSON document from "layout" on: the file's name is all that may differ.
std::string AfterTheName(const std::string& report) {
    size_t layout = report.find("\"layout\"");
    return layout == std::string::npos ? report : report.substr(layout);
}

TEST(InputKinds, APipeOrStandardInputGivesTheFilesReport) {
    ScratchDir dir;
    struct Image {
        const char* name;
        Bytes bytes;
    };
    const Image images[] = {
        {"provenance.dll", ProvenanceImage()},
        {"loader.dll", BuildLoaderImage(ImageLayout::Pe32)},
        {"loader64.dll", BuildLoaderImage(ImageLayout::Pe32Plus)},
        {"long-names.dll", LongNamedImage()},
        // Far more than one read of a pipe gives.
        {"flood.dll", FloodAfterHeaders(3u << 20)},
    };
    for (const Image& image : images) {
        const std::string path = dir.Path(image.name);
        WriteBytes(path, image.bytes);
        for (const char* format : {"", " --format json"}) {
            const std::string options = std::string(kWholeFileParts) + format + " -o - ";
            Outcome file = RunTabrix(dir, options + Quote(path));
            ASSERT_EQ(file.status, 0) << image.name << file.err;
            struct Kind {
                const char* name;
                std::string arguments;
                std::string before;
            } kinds[] = {
                {"'-' from a pipe", options + "-", "cat " + Quote(path) + " | "},
                {"'-' from the file", options + "- < " + Quote(path), ""},
                {"a pipe by its path", options + "/dev/stdin", "cat " + Quote(path) + " | "},
            };
            for (const Kind& kind : kinds) {
                Outcome run = RunTabrix(dir, kind.arguments, kind.before);
                EXPECT_EQ(run.status, 0) << image.name << format << ", " << kind.name << ": " << run.err;
                EXPECT_EQ(run.err, "") << image.name << format << ", " << kind.name;
                EXPECT_EQ(AfterTheName(run.out), AfterTheName(file.out)) << image.name << format << ", " << kind.name;
            }
        }
    }
}

TEST(InputKinds, StandardInputHasNoNameForADefaultReport) {
    ScratchDir dir;
    const std::string path = dir.Path("sample.dll");
    WriteBytes(path, BuildSampleImage());
    Outcome besideNothing = RunTabrix(dir, "- < " + Quote(path));
    EXPECT_EQ(besideNothing.status, 1);
    EXPECT_EQ(besideNothing.err,
              "tabrix: -: standard input has no name to give its report (choose its output with -o, or a folder with "
              "-d)\n");
    // In a folder it is stdin.txt.
    Outcome inFolder = RunTabrix(dir, "-s dos,file,optional -d " + Quote(dir.Path("")) + " - < " + Quote(path));
    EXPECT_EQ(inFolder.status, 0) << inFolder.err;
    EXPECT_EQ(ReadText(dir.Path("stdin.txt")),
              ReportOf(BuildSampleImage(), kPartDosHeader | kPartFileHeader | kPartOptionalHeader));
}

// Files the Windows loader would not take: each is refused with what it
// lacks, on stderr and in its error document.
TEST(InputKinds, FilesThatAreNoPeImageAreRefusedWithTheReason) {
    ScratchDir dir;
    Bytes elf = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
    elf.resize(4096, 0);
    Bytes mzWithoutPe = BuildSampleImage();
    const uint32_t lfanew = U32At(mzWithoutPe, 60);
    SetU32(mzWithoutPe, lfanew, 0);
    Bytes random = RandomBytes(7, 100 * 1000);
    random[0] = 'Z';  // whatever the generator gives, no MZ
    struct Case {
        const char* name;
        Bytes bytes;
        const char* step;
        std::string reason;
    } cases[] = {
        {"empty.bin", {}, "dos_header", "not a PE image: the file is empty"},
        {"elf.bin", elf, "dos_header", "not a PE image: no MZ signature"},
        {"random.bin", random, "dos_header", "not a PE image: no MZ signature"},
        {"zeros.bin", Bytes(4096, 0), "dos_header", "not a PE image: no MZ signature"},
        {"mz.bin", mzWithoutPe, "signature", "not a PE image: no PE signature at 0x" + HexDigits(lfanew)},
        {"lfanew.bin", SampleWithLfanew(0x7FFFFFF0u), "signature",
         "not a PE image: e_lfanew (0x7FFFFFF0) points past the end of the file"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.Path(c.name);
        WriteBytes(path, c.bytes);
        Outcome text = RunTabrix(dir, "-o - " + Quote(path));
        EXPECT_EQ(text.status, 2) << c.name;
        EXPECT_EQ(text.out, "") << c.name;
        EXPECT_EQ(text.err, "tabrix: " + path + ": " + c.reason + "\n") << c.name;
        Outcome json = RunTabrix(dir, "--format json -o - " + Quote(path));
        EXPECT_EQ(json.out, "{\"format_version\":3,\"file\":\"" + path + "\",\"error\":{\"step\":\"" + c.step +
                                "\",\"message\":\"" + c.reason + "\"}}\n")
            << c.name;
    }
    // What cannot be opened names the open.
    Outcome folder = RunTabrix(dir, "--format json -o - " + Quote(dir.Path("")));
    EXPECT_EQ(folder.status, 2);
    EXPECT_NE(folder.out.find("\"error\":{\"step\":\"open\",\"message\":\"Is a directory\"}"), std::string::npos)
        << folder.out;
}

}  // namespace
}  // namespace tabrix::testing
