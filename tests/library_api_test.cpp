// The library's reports against the command's, and how it says what failed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tabrix/tabrix.h"
#include "tests/child_process.h"
#include "tests/damaged_images.h"
#include "tests/test_support.h"

namespace tabrix {
namespace {

using api::Format;
using api::Outcome;
using api::Source;

std::string AsText(const testing::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

bool IsTruncatedSample(const testing::CorpusFile& file) { return file.name.rfind("truncated-", 0) == 0; }

api::Options OptionsFor(const std::string& parts, Format format) {
    api::Options options;
    options.parts = parts;
    options.format = format;
    return options;
}

// Every damaged image, from its path and from its bytes, in both formats
// and with every part: what the command writes for the same image, byte for
// byte (-d, a file each), and for an image that does not load the error
// document it writes in the image's place (-o -).
TEST(Library, ReportsEqualTheCommandsOverTheDamagedCorpus) {
    testing::ScratchDir dir;
    std::vector<std::string> paths;
    std::vector<std::string> failed;
    const std::vector<testing::CorpusFile> corpus = testing::DamagedCorpus();
    std::filesystem::create_directory(dir.Path("corpus"));
    for (const testing::CorpusFile& file : corpus) {
        paths.push_back(dir.Path("corpus/" + file.name));
        testing::WriteBytes(paths.back(), file.bytes);
        if (file.failedStep != LoadStep::None) failed.push_back(paths.back());
    }
    // JSON Lines through a file: the ceiling's cases make half a gigabyte.
    std::vector<std::string> jsonArguments = {"--layout", "auto", "-s", "full", "--format", "json", "-o", "-"};
    jsonArguments.insert(jsonArguments.end(), paths.begin(), paths.end());
    testing::ChildSetup toFile;
    toFile.stdoutPath = dir.Path("lines.json");
    // Half a gigabyte takes a sanitizer build on a busy machine longer
    // than a child is usually given; ended early, its lines would be cut.
    toFile.timeoutSeconds = 300;
    testing::WriteBytes(toFile.stdoutPath, {});
    testing::RunTabrixChild(jsonArguments, toFile);
    const std::string jsonLines = testing::ReadText(toFile.stdoutPath);
    // Text reports a file each, for the shaped images: each is put on the
    // disk, which the sample cut at every length would make slow.
    std::filesystem::create_directory(dir.Path("text"));
    std::vector<std::string> textArguments = {"--layout", "auto", "-s", "full", "-k", "-d", dir.Path("text")};
    for (size_t i = 0; i < corpus.size(); ++i)
        if (!IsTruncatedSample(corpus[i])) textArguments.push_back(paths[i]);
    testing::RunTabrixChild(textArguments);

    size_t position = 0;
    std::string byPath;
    std::string report;
    Outcome lastOutcome = Outcome::Written;
    for (size_t i = 0; i < corpus.size(); ++i) {
        const std::string& path = paths[i];
        const std::string bytes = AsText(corpus[i].bytes);
        for (Format format : {Format::Json, Format::Text}) {
            // The text of an image cut at the ceiling in JSON is cut there
            // too: it would take long and tell nothing new.
            if (format == Format::Text && (IsTruncatedSample(corpus[i]) || lastOutcome == Outcome::Cut)) continue;
            const char* formatName = format == Format::Json ? "json" : "text";
            const api::Options options = OptionsFor("full", format);
            const api::Status fromPath = api::Report(Source::File(path), options, byPath);
            const api::Status fromBytes = api::Report(Source::Bytes(bytes.data(), bytes.size(), path), options, report);
            EXPECT_EQ(fromBytes.outcome, fromPath.outcome) << path;
            EXPECT_EQ(fromBytes.step, fromPath.step) << path;
            EXPECT_EQ(fromBytes.message, fromPath.message) << path;
            EXPECT_EQ(fromBytes.notPeImage, fromPath.notPeImage) << path;
            EXPECT_TRUE(report == byPath) << path << " " << formatName;
            lastOutcome = fromPath.outcome;
            if (format == Format::Json) {
                // The next line of the command's JSON Lines.
                const std::string expected = fromPath.HasReport() ? byPath : api::ErrorDocument(path, fromPath);
                EXPECT_TRUE(jsonLines.compare(position, expected.size(), expected) == 0) << path;
                position += expected.size();
            } else if (fromPath.HasReport()) {
                const std::string name = std::filesystem::path(path).filename().string() + ".txt";
                EXPECT_TRUE(testing::ReadText(dir.Path("text/" + name)) == byPath) << path;
            }
        }
    }
    EXPECT_EQ(position, jsonLines.size());
}

// What failed is said as the command says it: the step in its error
// document's terms, the command's message and, for a file that is no PE
// image, why; the buffer holds nothing.
TEST(Library, FailuresSayTheStepAndTheReason) {
    const testing::Bytes sample = testing::BuildSampleImage();
    const uint32_t lfanew = sample[0x3C] | sample[0x3D] << 8;
    const std::string noSignature = AsText(sample).substr(0, lfanew + 2);
    const std::string cutInFileHeader = AsText(sample).substr(0, lfanew + 10);
    const std::string notAnImage(200, 'x');
    char signatureAt[64];
    std::snprintf(signatureAt, sizeof signatureAt, "no PE signature at 0x%X", lfanew);
    const std::string noSignatureReason = signatureAt;
    struct Case {
        const char* what;
        Source source;
        const char* parts;
        Outcome outcome;
        const char* step;
        std::string message;
        std::string notPeImage;
    } cases[] = {
        {"missing file", Source::File("/nonexistent/a.dll"), "all", Outcome::LoadFailed, "open",
         "No such file or directory", ""},
        {"folder", Source::File("/"), "all", Outcome::LoadFailed, "open", "Is a directory", ""},
        {"no bytes", Source::Bytes(nullptr, 0, "empty.dll"), "all", Outcome::LoadFailed, "dos_header",
         "not a PE image: the file is empty", "the file is empty"},
        {"no PE signature", Source::Bytes(noSignature.data(), noSignature.size(), "cut.dll"), "all",
         Outcome::LoadFailed, "signature", "not a PE image: " + noSignatureReason, noSignatureReason},
        {"not an image", Source::Bytes(notAnImage.data(), notAnImage.size()), "all", Outcome::LoadFailed,
         "dos_header", "not a PE image: no MZ signature", "no MZ signature"},
        {"cut in the file header", Source::Bytes(cutInFileHeader.data(), cutInFileHeader.size(), "cut.dll"), "all",
         Outcome::LoadFailed, "file_header", "file too short for the PE file header", ""},
        {"unknown part", Source::File(TABRIX_SAMPLE_PATH), "all,imports,foo", Outcome::BadOptions, "",
         "unknown section list 'all,imports,foo'", ""},
    };
    for (const Case& c : cases) {
        std::string report = "left from an earlier call";
        const api::Status status = api::Report(c.source, OptionsFor(c.parts, Format::Json), report);
        EXPECT_EQ(status.outcome, c.outcome) << c.what;
        EXPECT_FALSE(status.HasReport()) << c.what;
        EXPECT_EQ(status.step, c.step) << c.what;
        EXPECT_EQ(status.message, c.message) << c.what;
        EXPECT_EQ(status.notPeImage, c.notPeImage) << c.what;
        EXPECT_EQ(report, "") << c.what;
    }
}

// Several threads reporting at once, from one buffer of bytes and from the
// file, each get the report one call alone gets.
TEST(Library, ThreadsReportAtOnce) {
    const std::string bytes = AsText(testing::BuildSampleImage());
    const api::Options options = OptionsFor("full", Format::Json);
    std::string alone;
    ASSERT_TRUE(api::Report(Source::Bytes(bytes.data(), bytes.size(), "sample.dll"), options, alone).ok());
    std::vector<std::string> reports(8);
    std::vector<std::thread> threads;
    for (std::string& report : reports)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) api::Report(Source::Bytes(bytes.data(), bytes.size(), "sample.dll"), options, report);
        });
    for (std::thread& thread : threads) thread.join();
    for (const std::string& report : reports) EXPECT_EQ(report, alone);
}

}  // namespace
}  // namespace tabrix
