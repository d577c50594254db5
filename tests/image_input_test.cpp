// The record's input: every read goes through one function that holds the
// offset rule and stops at the end of the file, whether the file is mapped
// or read into memory, large and sparse, or cut short while it is read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "image/image_file.h"
#include "report/report_status.h"
#include "image/image_input.h"
#include "image/import_walk.h"
#include "report/report_parts.h"
#include "report/text/text_columns.h"
#include "report/write_report.h"
#include "tests/damaged_images.h"
#include "tests/test_support.h"

namespace tabrix {
namespace {

using testing::Bytes;
using testing::ScratchDir;

constexpr uint32_t kAllButFileInformation = kDefaultParts & ~kPartFileInformation;

// Where the rule says a read at offset, `further` bytes on, starts.
uint64_t ExpectedStart(uint32_t offset, uint64_t further) {
    return (offset >= 0x80000000u ? 0 : offset) + further;
}

TEST(ImageInput, ReadsWhatLiesBeforeTheEndOfTheFileFromWhereTheOffsetStarts) {
    ScratchDir dir;
    std::string path = dir.Path("image.bin");
    Bytes bytes(200000);
    std::mt19937 random(7);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    testing::WriteBytes(path, bytes);

    struct Case {
        uint32_t offset;
        uint64_t further;
        uint32_t count;
    } cases[] = {
        {0, 0, 64},           {4090, 0, 12},         // across a page boundary
        {131000, 0, 65536},   {199990, 0, 20},       // into the end of the file
        {200000, 0, 4},       {250000, 0, 4},        // at and past the end
        {0x80000000u, 0, 8},  {0xFFFFFFF0u, 0, 8},   // cannot be positioned to: read at 0
        {0x80000000u, 40, 8}, {100, 199890, 20},     // further along a table
        {5, 0, 0},
    };
    ImageInput input;
    input.SetPath(path.c_str());
    for (const Case& c : cases) {
        std::vector<uint8_t> got(c.count + 1, 0xAA);
        uint32_t delivered = input.Read(c.offset, got.data(), c.count, c.further);
        uint64_t start = ExpectedStart(c.offset, c.further);
        uint64_t expected = start >= bytes.size() ? 0 : std::min<uint64_t>(c.count, bytes.size() - start);
        ASSERT_EQ(delivered, expected) << c.offset << " + " << c.further;
        std::vector<uint8_t> want(c.count + 1, 0xAA);
        if (expected) std::memcpy(want.data(), bytes.data() + start, expected);
        EXPECT_EQ(got, want) << c.offset << " + " << c.further;
    }
    uint32_t size = 0;
    EXPECT_TRUE(input.Size(size));
    EXPECT_EQ(size, 200000u);

    const std::string missingPath = dir.Path("missing");
    ImageInput missing;
    missing.SetPath(missingPath.c_str());
    uint8_t byte = 0xAA;
    EXPECT_EQ(missing.Read(0, &byte, 1), 0u);
    EXPECT_FALSE(missing.Size(size));
    // A file that appears later is opened by the next read.
    testing::WriteBytes(missingPath, {0x42});
    EXPECT_EQ(missing.Read(0, &byte, 1), 1u);
    EXPECT_EQ(byte, 0x42);

    const std::string emptyPath = dir.Path("empty");
    testing::WriteBytes(emptyPath, {});
    ImageInput empty;
    empty.SetPath(emptyPath.c_str());
    EXPECT_EQ(empty.Read(0, &byte, 1), 0u);
    EXPECT_TRUE(empty.Size(size));
    EXPECT_EQ(size, 0u);
}

// A pipe cannot be mapped: it is read into memory, and its report is the
// report of the same bytes in a file.
TEST(ImageInput, APipeIsReadIntoMemoryAndReportedAsAFileWouldBe) {
    ScratchDir dir;
    std::string fifo = dir.Path("image.dll");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Bytes sample = testing::BuildSampleImage();
    ASSERT_LT(sample.size(), 65536u) << "the whole image must fit the pipe's buffer";
    // A reader of our own keeps the written bytes in the pipe until the
    // report's reader has opened it; the writer is gone by then, so the
    // report reads the image and then the end of the pipe.
    int holder = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, sample.data(), sample.size()), static_cast<ssize_t>(sample.size()));
    close(writer);

    std::string output = dir.Path("report.txt");
    RunResult result = RunReport(fifo.c_str(), output.c_str(), kAllButFileInformation);
    close(holder);
    EXPECT_EQ(result.status, RunStatus::Written);
    EXPECT_EQ(testing::ReadText(output), testing::ReportOf(sample, kAllButFileInformation));
}

// A table that starts below 2^31 reads on past it, as a read from that
// position would: a sparse image whose import descriptor straddles 2^31.
TEST(ImageInput, ATableBelowTwoGigabytesReadsOnPastThem) {
    constexpr uint32_t kDataRva = 0x1000;
    constexpr uint32_t kRawPointer = 0x7FFFF000;  // the descriptor at 0x7FFFFFF0
    testing::PeBuilder builder;
    builder.AddSection(".idata", kDataRva, 0xC0000040);
    builder.PutU32(0x1100, 0x1300);  // the lookup array: one name, then 0
    builder.PutU32(0x1104, 0);
    builder.PutString(0x1200, "FAR.dll");
    builder.PutString(0x1302, "Far");
    const IMAGE_IMPORT_DESCRIPTOR descriptor{0x1100, 0, 0, 0x1200, 0x1100};
    builder.Put(0x1FF0, Bytes(reinterpret_cast<const uint8_t*>(&descriptor),
                              reinterpret_cast<const uint8_t*>(&descriptor) + sizeof descriptor));
    builder.Put(0x1FF0 + 20, Bytes(20, 0));
    builder.optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress = 0x1FF0;
    Bytes image = builder.Build();
    size_t rawPointerField = testing::SectionEntryOffset(image, 0, 20);
    uint32_t builtPointer = testing::U32At(image, rawPointerField);
    Bytes section(image.begin() + builtPointer, image.end());
    image.resize(builtPointer);
    testing::SetU32(image, rawPointerField, kRawPointer);

    ScratchDir dir;
    std::string path = dir.Path("sparse.dll");
    testing::WriteBytes(path, image);
    {
        int fd = open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ssize_t put = pwrite(fd, section.data(), section.size(), kRawPointer);
        close(fd);
        if (put != static_cast<ssize_t>(section.size())) GTEST_SKIP() << "no room for a sparse 2 GB file here";
    }

    CImageFile record;
    record.SetFileName(path.c_str());
    ASSERT_EQ(LoadImage(record), LoadStep::None);
    ImportDescriptorWalk descriptors(record);
    ASSERT_EQ(descriptors.Count(), 1);
    ASSERT_TRUE(descriptors.Read(0));
    EXPECT_EQ(descriptors.Descriptor().Name, 0x1200u);
    EXPECT_EQ(ImportThunkWalk(record, descriptors.Descriptor()).Count(), 1);
    char name[kStringBufferSize];
    record.ReadStringAtRva(descriptors.Descriptor().Name, name);
    EXPECT_STREQ(name, "FAR.dll");
    EXPECT_FALSE(record.InputChanged());
}

// An image of many pages: exports and imports whose arrays and names run
// over several of them, behind an export directory in the first.
Bytes ManyPagesImage() {
    testing::PeBuilder builder;
    std::vector<testing::ExportedFunction> exports;
    for (uint32_t i = 0; i < 1200; ++i) exports.push_back({"ExportedFunction" + std::to_string(i), 0x1000 + i});
    builder.AddSection(".edata", 0x1000, 0x40000040);
    builder.AddExports(0x1000, "pages.dll", exports);
    std::vector<testing::ImportedFunction> imports;
    for (int i = 0; i < 900; ++i) imports.push_back({"ImportedFunction" + std::to_string(i)});
    builder.AddSection(".idata", 0x20000, 0xC0000040);
    builder.AddImports(0x20000, {{"FIRST.dll", imports}, {"SECOND.dll", imports}});
    return builder.Build();
}

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// The file is cut short between the load and the walks of its report, at
// a page boundary: every walk ends where the new end of the file is, as it
// would for a file that was that short from the start, and nothing faults.
TEST(ImageInput, AFileCutShortWhileMappedEndsItsWalksAtItsNewEnd) {
    const Bytes image = ManyPagesImage();
    ASSERT_LT(testing::SampleExportDirectoryOffset(image) + 40, PageSize());
    ScratchDir dir;
    std::string path = dir.Path("image.dll");
    std::string output = dir.Path("report.txt");
    for (size_t length = PageSize(); length < image.size(); length += PageSize()) {
        testing::WriteBytes(path, image);
        CImageFile record;
        record.SetFileName(path.c_str());
        ASSERT_EQ(LoadImage(record), LoadStep::None);
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(length)), 0);
        std::string text;
        {
            ReportWriter writer(text);
            report::Write(ReportFormat::Text, record, writer, kAllButFileInformation);
            ASSERT_EQ(writer.Finish(), ReportStatus::Written);
        }
        EXPECT_TRUE(record.InputChanged()) << length;
        // Such a report never takes a file's place.
        EXPECT_EQ(report::Write(ReportFormat::Text, record, output.c_str(), kAllButFileInformation),
                  ReportStatus::InputChanged);
        EXPECT_FALSE(testing::FileExists(output)) << length;

        Bytes cut = image;
        testing::Truncate(cut, length);
        EXPECT_EQ(text, testing::ReportOf(cut, kAllButFileInformation)) << length;
    }
}

// Between two walks: the first counts the descriptors, the file is cut
// behind the headers, and the next walks come up short instead of faulting.
TEST(ImageInput, WalksAfterTheFileWasCutComeUpShort) {
    const Bytes image = ManyPagesImage();
    ScratchDir dir;
    std::string path = dir.Path("image.dll");
    testing::WriteBytes(path, image);
    CImageFile record;
    record.SetFileName(path.c_str());
    ASSERT_EQ(LoadImage(record), LoadStep::None);
    ImportDescriptorWalk descriptors(record);
    ASSERT_EQ(descriptors.Count(), 2);
    ASSERT_TRUE(descriptors.Read(1));
    const IMAGE_IMPORT_DESCRIPTOR second = descriptors.Descriptor();
    ImportThunkWalk thunks(record, second);
    ASSERT_EQ(thunks.Count(), 900);
    const uint64_t thunk5 = thunks.Value(5);
    EXPECT_FALSE(record.InputChanged());

    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(PageSize())), 0);
    EXPECT_TRUE(record.InputChanged());
    EXPECT_EQ(ImportThunkWalk(record, second).Count(), 0);
    // Indexed reads keep their cursors as they were.
    EXPECT_EQ(thunks.Value(7), thunk5);
    EXPECT_TRUE(descriptors.Read(0));
    EXPECT_EQ(std::memcmp(&descriptors.Descriptor(), &second, sizeof second), 0);
    EXPECT_FALSE(ImportDescriptorWalk(record).Read(0));
    char name[kStringBufferSize];
    record.ReadStringAtRva(second.Name, name);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(record.ReadDwordAtRva(second.FirstThunk), 0u);
    uint32_t size = 0;
    EXPECT_TRUE(record.InputFileSize(size));
    EXPECT_EQ(size, image.size()) << "the size is the one the file had when opened";
}

}  // namespace
}  // namespace tabrix
