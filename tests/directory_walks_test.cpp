// The directory walks: reads by RVA, the import tables counted and indexed,
// and what each walk gives where its data meets the end of the file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "image/image_file.h"
#include "tests/pe_builder.h"
#include "tests/test_support.h"

namespace tabrix {
namespace {

using testing::Bytes;
using testing::PeBuilder;
using testing::ScratchDir;

// The default builder's headers take 0x400 bytes; the first section's raw
// data follows them.
constexpr uint32_t kDataRva = 0x1000;
constexpr size_t kDataAt = PeBuilder::kHeadersSize;

// An image written to a scratch file and loaded, ready for the walks.
class WalkedImage {
public:
    explicit WalkedImage(const Bytes& bytes) : m_path(m_dir.Path("image.dll")) {
        testing::WriteBytes(m_path, bytes);
        image.SetFileName(m_path.c_str());
        EXPECT_EQ(LoadImage(image), LoadStep::None);
    }
    std::string String(uint32_t rva) const {
        char text[kStringBufferSize];
        std::memset(text, 'x', sizeof text);
        image.ReadStringAtRva(rva, text);
        return text;
    }

    CImageFile image;

private:
    ScratchDir m_dir;
    std::string m_path;
};

// One data section at 0x1000, with whatever the test places in it.
PeBuilder DataImage() {
    PeBuilder builder;
    builder.AddSection(".data", kDataRva, 0xC0000040);
    return builder;
}

IMAGE_IMPORT_DESCRIPTOR Descriptor(uint32_t firstThunk) { return {0x2000, 0, 0, 0x3000, firstThunk}; }

void PutDescriptor(PeBuilder& builder, uint32_t rva, const IMAGE_IMPORT_DESCRIPTOR& d) {
    builder.PutU32(rva, d.OriginalFirstThunk);
    builder.PutU32(rva + 4, d.TimeDateStamp);
    builder.PutU32(rva + 8, d.ForwarderChain);
    builder.PutU32(rva + 12, d.Name);
    builder.PutU32(rva + 16, d.FirstThunk);
}

void ExpectDescriptor(const IMAGE_IMPORT_DESCRIPTOR& actual, const IMAGE_IMPORT_DESCRIPTOR& expected) {
    EXPECT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0)
        << "FirstThunk " << actual.FirstThunk << ", expected " << expected.FirstThunk;
}

TEST(ReadStringAtRva, ReadsUpToTheTerminatorCutsLongNamesAndStopsAtTheEndOfTheFile) {
    PeBuilder builder = DataImage();
    builder.PutString(kDataRva, "Alpha");
    builder.PutString(kDataRva + 0x10, std::string(300, 'n'));
    builder.PutString(kDataRva + 0x1f0, "Unended");
    Bytes bytes = builder.Build();
    testing::Truncate(bytes, kDataAt + 0x1f0 + 4);  // the last string loses its end
    WalkedImage walked(bytes);

    EXPECT_EQ(walked.String(kDataRva), "Alpha");
    EXPECT_EQ(walked.String(kDataRva + 0x10), std::string(255, 'n'));
    EXPECT_EQ(walked.String(kDataRva + 0x1f0), "Unen");
    EXPECT_EQ(walked.String(kDataRva + 0x1f0 + 4), "");  // at the end of the file
    EXPECT_EQ(walked.String(0x20), "");                   // inside the headers: held by no section
}

TEST(ReadDwordAtRva, ReadsLittleEndianAndZeroExtendsAtTheEndOfTheFile) {
    PeBuilder builder = DataImage();
    builder.PutU32(kDataRva, 0x11223344);
    builder.Put(kDataRva + 0x1fc, {0xAB, 0xCD, 0xEF, 0x12});
    Bytes bytes = builder.Build();
    testing::Truncate(bytes, kDataAt + 0x1fe);
    WalkedImage walked(bytes);

    EXPECT_EQ(walked.image.ReadDwordAtRva(kDataRva), 0x11223344u);
    EXPECT_EQ(walked.image.ReadDwordAtRva(kDataRva + 0x1fc), 0xCDABu);
    EXPECT_EQ(walked.image.ReadDwordAtRva(kDataRva + 0x1fe), 0u);
    EXPECT_EQ(walked.image.ReadDwordAtRva(0x3c), 0u);  // held by no section, so not read
}

// A table whose offset cannot be positioned to is read from the start of
// the file, and so is every entry of it, whether read in order or directly.
TEST(DirectoryWalks, AnOffsetOfTwoGigabytesOrMoreReadsFromTheStartOfTheFile) {
    PeBuilder builder = DataImage();
    builder.Put(kDataRva, Bytes(0x20, 0x7F));
    Bytes bytes = builder.Build();
    testing::SetU32(bytes, PeBuilder::kSectionTableAt + 20, 0x80000000);  // PointerToRawData
    WalkedImage walked(bytes);
    walked.image.m_importDescriptor = {kDataRva + 8, 0, 0, 0, 0};

    EXPECT_EQ(walked.String(kDataRva), "MZ\x90");
    EXPECT_EQ(walked.image.ReadDwordAtRva(kDataRva + 8), 0x00905A4Du);
    // The DOS header read as thunks: 0x905a4d, 3, 4, 0xffff, 0xb8, then 0.
    EXPECT_EQ(walked.image.CountThunks(), 5);
    walked.image.ReadThunk(3);
    EXPECT_EQ(walked.image.m_thunk, 0xFFFFu);
}

TEST(CountImportDescriptors, CountsUpToTheAllZeroRecordAndLeavesIt) {
    PeBuilder builder = DataImage();
    builder.AddImports(kDataRva, {{"A.dll", {{"F"}}}, {"B.dll", {{"", 3}}}, {"C.dll", {}}});
    WalkedImage walked(builder.Build());

    EXPECT_EQ(walked.image.CountImportDescriptors(), 3);
    ExpectDescriptor(walked.image.m_importDescriptor, {});
}

// Without an import directory the records are read from the start of the
// file: the DOS header's bytes 0-19 and 20-39 are non-zero (e_lfarlc is
// 0x40), bytes 40-59 are zero.
TEST(CountImportDescriptors, WithoutAnImportDirectoryCountsFromTheStartOfTheFile) {
    PeBuilder builder = DataImage();
    builder.Put(kDataRva, Bytes(4, 1));
    WalkedImage walked(builder.Build());

    EXPECT_EQ(walked.image.CountImportDescriptors(), 2);
    ASSERT_TRUE(walked.image.ReadImportDescriptor(1));
    ExpectDescriptor(walked.image.m_importDescriptor, {0, 0x40, 0, 0, 0});
}

TEST(ReadImportDescriptor, GivesTheEntryAtIndexOrFalseAtTheTerminator) {
    PeBuilder builder = DataImage();
    PutDescriptor(builder, kDataRva, Descriptor(0xA));
    PutDescriptor(builder, kDataRva + 20, Descriptor(0xB));
    builder.Put(kDataRva + 40, Bytes(20, 0));
    PutDescriptor(builder, kDataRva + 60, Descriptor(0xD));  // behind the terminator
    builder.optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress = kDataRva;
    WalkedImage walked(builder.Build());
    CImageFile& image = walked.image;

    ASSERT_EQ(image.CountImportDescriptors(), 2);
    ASSERT_TRUE(image.ReadImportDescriptor(1));
    ExpectDescriptor(image.m_importDescriptor, Descriptor(0xB));
    ASSERT_TRUE(image.ReadImportDescriptor(0));
    ExpectDescriptor(image.m_importDescriptor, Descriptor(0xA));
    // At the count: the terminator.
    image.m_importDescriptor = Descriptor(0xF);
    EXPECT_FALSE(image.ReadImportDescriptor(2));
    ExpectDescriptor(image.m_importDescriptor, {});
    // Past the count the walk reads the record at index directly; the
    // report never asks for one there.
    EXPECT_TRUE(image.ReadImportDescriptor(3));
    ExpectDescriptor(image.m_importDescriptor, Descriptor(0xD));
}

// A table that runs into the end of the file: every walk ends at its first
// short read; the counts are the whole records before it, and the indexed
// walk keeps the last whole record in its slot.
TEST(ImportDescriptorWalks, ATableWithoutTerminatorEndsAtTheEndOfTheFile) {
    PeBuilder builder = DataImage();
    PutDescriptor(builder, kDataRva + 0x1b0, Descriptor(0xA));
    PutDescriptor(builder, kDataRva + 0x1c4, Descriptor(0xB));
    PutDescriptor(builder, kDataRva + 0x1d8, Descriptor(0xC));
    builder.optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress = kDataRva + 0x1b0;
    Bytes bytes = builder.Build();
    testing::Truncate(bytes, kDataAt + 0x1d8 + 10);  // the third record is cut in half
    WalkedImage walked(bytes);
    CImageFile& image = walked.image;

    EXPECT_EQ(image.CountImportDescriptors(), 2);
    ExpectDescriptor(image.m_importDescriptor, Descriptor(0xB));
    for (int index : {2, 3, 100000}) {
        image.m_importDescriptor = Descriptor(0xF);
        EXPECT_TRUE(image.ReadImportDescriptor(index)) << "index " << index;
        ExpectDescriptor(image.m_importDescriptor, Descriptor(0xB));
    }
}

TEST(ThunkWalks, CountAndIndexTheLookupArrayOrTheAddressArrayWithoutIt) {
    PeBuilder builder = DataImage();
    builder.PutU32(kDataRva, 0x80000017);
    builder.PutU32(kDataRva + 4, 0x1234);
    builder.PutU32(kDataRva + 8, 0);
    builder.PutU32(kDataRva + 12, 0x5678);                      // behind the terminator
    builder.PutU32(kDataRva + 0x40, 0x99);                      // the address array
    WalkedImage walked(builder.Build());
    CImageFile& image = walked.image;

    image.m_importDescriptor = {kDataRva, 0, 0, 0, kDataRva + 0x40};
    EXPECT_EQ(image.CountThunks(), 2);
    EXPECT_EQ(image.m_thunk, 0u);
    // ReadThunk looks for no terminator.
    const uint32_t expected[] = {0x80000017, 0x1234, 0, 0x5678};
    for (int index = 3; index >= 0; --index) {
        image.ReadThunk(index);
        EXPECT_EQ(image.m_thunk, expected[index]) << "index " << index;
    }

    image.m_importDescriptor = {0, 0, 0, 0, kDataRva + 0x40};  // OriginalFirstThunk 0
    EXPECT_EQ(image.CountThunks(), 1);
    image.ReadThunk(0);
    EXPECT_EQ(image.m_thunk, 0x99u);

    image.m_importDescriptor = {kDataRva + 8, 0, 0, 0, 0};  // an array that starts with 0
    image.m_thunk = 7;
    EXPECT_EQ(image.CountThunks(), 0);
    EXPECT_EQ(image.m_thunk, 0u);
}

TEST(ThunkWalks, AnArrayWithoutTerminatorEndsAtTheEndOfTheFile) {
    PeBuilder builder = DataImage();
    builder.PutU32(kDataRva + 0x1f0, 0x10);
    builder.PutU32(kDataRva + 0x1f4, 0x20);
    builder.PutU32(kDataRva + 0x1f8, 0x30);
    Bytes bytes = builder.Build();
    testing::Truncate(bytes, kDataAt + 0x1f8 + 2);  // the third value is cut in half
    WalkedImage walked(bytes);
    CImageFile& image = walked.image;

    image.m_importDescriptor = {kDataRva + 0x1f0, 0, 0, 0, 0};
    EXPECT_EQ(image.CountThunks(), 2);
    EXPECT_EQ(image.m_thunk, 0x20u);
    for (int index : {2, 3, 1000000}) {
        image.m_thunk = 0xF;
        image.ReadThunk(index);
        EXPECT_EQ(image.m_thunk, 0x20u) << "index " << index;
    }
}

TEST(DirectoryWalks, AFileThatCannotBeOpenedDeliversNothing) {
    PeBuilder builder = DataImage();
    builder.AddImports(kDataRva, {{"A.dll", {{"F"}}}});
    WalkedImage walked(builder.Build());
    CImageFile& image = walked.image;
    image.SetFileName("/nonexistent/tabrix/image.dll");

    EXPECT_EQ(walked.String(kDataRva), "");
    EXPECT_EQ(image.ReadDwordAtRva(kDataRva), 0u);
    image.m_importDescriptor = Descriptor(0xA);
    image.m_thunk = 0x42;
    EXPECT_EQ(image.CountImportDescriptors(), 0);
    EXPECT_EQ(image.CountThunks(), 0);
    // The slots keep what they held; a held descriptor counts as found.
    EXPECT_TRUE(image.ReadImportDescriptor(0));
    ExpectDescriptor(image.m_importDescriptor, Descriptor(0xA));
    image.ReadThunk(0);
    EXPECT_EQ(image.m_thunk, 0x42u);
    image.m_importDescriptor = {};
    EXPECT_FALSE(image.ReadImportDescriptor(0));
}

}  // namespace
}  // namespace tabrix
