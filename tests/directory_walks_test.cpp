// The directory walks: reads by RVA, the import tables counted and indexed,
// and what each walk gives where its data meets the end of the file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "image/image_file.h"
#include "image/import_walk.h"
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

    EXPECT_EQ(walked.String(kDataRva), "MZ\x90");
    EXPECT_EQ(walked.image.ReadDwordAtRva(kDataRva + 8), 0x00905A4Du);
    // The DOS header read as thunks: 0x905a4d, 3, 4, 0xffff, 0xb8, then 0.
    ImportThunkWalk thunks(walked.image, {kDataRva + 8, 0, 0, 0, 0});
    EXPECT_EQ(thunks.Count(), 5);
    EXPECT_EQ(thunks.Value(3), 0xFFFFu);
}

TEST(ImportDescriptorWalk, CountsUpToTheAllZeroRecordAndLeavesIt) {
    PeBuilder builder = DataImage();
    builder.AddImports(kDataRva, {{"A.dll", {{"F"}}}, {"B.dll", {{"", 3}}}, {"C.dll", {}}});
    WalkedImage walked(builder.Build());

    ImportDescriptorWalk descriptors(walked.image);
    EXPECT_EQ(descriptors.Count(), 3);
    ExpectDescriptor(descriptors.Descriptor(), {});
}

// Without an import directory the records are read from the start of the
// file: the DOS header's bytes 0-19 and 20-39 are non-zero (e_lfarlc is
// 0x40), bytes 40-59 are zero.
TEST(ImportDescriptorWalk, WithoutAnImportDirectoryCountsFromTheStartOfTheFile) {
    PeBuilder builder = DataImage();
    builder.Put(kDataRva, Bytes(4, 1));
    WalkedImage walked(builder.Build());

    ImportDescriptorWalk descriptors(walked.image);
    EXPECT_EQ(descriptors.Count(), 2);
    ASSERT_TRUE(descriptors.Read(1));
    ExpectDescriptor(descriptors.Descriptor(), {0, 0x40, 0, 0, 0});
}

TEST(ImportDescriptorWalk, GivesTheEntryAtIndexOrFalseAtTheTerminator) {
    PeBuilder builder = DataImage();
    PutDescriptor(builder, kDataRva, Descriptor(0xA));
    PutDescriptor(builder, kDataRva + 20, Descriptor(0xB));
    builder.Put(kDataRva + 40, Bytes(20, 0));
    PutDescriptor(builder, kDataRva + 60, Descriptor(0xD));  // behind the terminator
    builder.optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress = kDataRva;
    WalkedImage walked(builder.Build());
    ImportDescriptorWalk descriptors(walked.image);

    ASSERT_EQ(descriptors.Count(), 2);
    ASSERT_TRUE(descriptors.Read(1));
    ExpectDescriptor(descriptors.Descriptor(), Descriptor(0xB));
    ASSERT_TRUE(descriptors.Read(0));
    ExpectDescriptor(descriptors.Descriptor(), Descriptor(0xA));
    // At the count: the terminator.
    EXPECT_FALSE(descriptors.Read(2));
    ExpectDescriptor(descriptors.Descriptor(), {});
    // Past the count the walk reads the record at index directly; the
    // report never asks for one there.
    EXPECT_TRUE(descriptors.Read(3));
    ExpectDescriptor(descriptors.Descriptor(), Descriptor(0xD));
    // A walk of its own starts afresh: another walk's cursor is not its.
    ImportDescriptorWalk second(walked.image);
    ExpectDescriptor(second.Descriptor(), {});
    ASSERT_TRUE(second.Read(0));
    ExpectDescriptor(second.Descriptor(), Descriptor(0xA));
    ExpectDescriptor(descriptors.Descriptor(), Descriptor(0xD));
}

// A table that runs into the end of the file: every walk ends at its first
// short read; the counts are the whole records before it, and the indexed
// walk keeps the last whole record in its slot.
TEST(ImportDescriptorWalk, ATableWithoutTerminatorEndsAtTheEndOfTheFile) {
    PeBuilder builder = DataImage();
    PutDescriptor(builder, kDataRva + 0x1b0, Descriptor(0xA));
    PutDescriptor(builder, kDataRva + 0x1c4, Descriptor(0xB));
    PutDescriptor(builder, kDataRva + 0x1d8, Descriptor(0xC));
    builder.optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress = kDataRva + 0x1b0;
    Bytes bytes = builder.Build();
    testing::Truncate(bytes, kDataAt + 0x1d8 + 10);  // the third record is cut in half
    WalkedImage walked(bytes);
    ImportDescriptorWalk descriptors(walked.image);

    EXPECT_EQ(descriptors.Count(), 2);
    ExpectDescriptor(descriptors.Descriptor(), Descriptor(0xB));
    for (int index : {2, 3, 100000}) {
        // From another descriptor: the read from the start moves the
        // cursor back to the last whole record.
        ASSERT_TRUE(descriptors.Read(0));
        EXPECT_TRUE(descriptors.Read(index)) << "index " << index;
        ExpectDescriptor(descriptors.Descriptor(), Descriptor(0xB));
    }
}

TEST(ImportThunkWalk, CountAndIndexTheLookupArrayOrTheAddressArrayWithoutIt) {
    PeBuilder builder = DataImage();
    builder.PutU32(kDataRva, 0x80000017);
    builder.PutU32(kDataRva + 4, 0x1234);
    builder.PutU32(kDataRva + 8, 0);
    builder.PutU32(kDataRva + 12, 0x5678);                      // behind the terminator
    builder.PutU32(kDataRva + 0x40, 0x99);                      // the address array
    WalkedImage walked(builder.Build());
    CImageFile& image = walked.image;

    ImportThunkWalk lookup(image, {kDataRva, 0, 0, 0, kDataRva + 0x40});
    EXPECT_EQ(lookup.Count(), 2);
    // Value looks for no terminator.
    const uint32_t expected[] = {0x80000017, 0x1234, 0, 0x5678};
    for (int index = 3; index >= 0; --index) EXPECT_EQ(lookup.Value(index), expected[index]) << "index " << index;

    ImportThunkWalk address(image, {0, 0, 0, 0, kDataRva + 0x40});  // OriginalFirstThunk 0
    EXPECT_EQ(address.Count(), 1);
    EXPECT_EQ(address.Value(0), 0x99u);

    ImportThunkWalk empty(image, {kDataRva + 8, 0, 0, 0, 0});  // an array that starts with 0
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(empty.Value(-1), 0u);  // the cursor: the terminator the count ended on
}

TEST(ImportThunkWalk, AnArrayWithoutTerminatorEndsAtTheEndOfTheFile) {
    PeBuilder builder = DataImage();
    builder.PutU32(kDataRva + 0x1f0, 0x10);
    builder.PutU32(kDataRva + 0x1f4, 0x20);
    builder.PutU32(kDataRva + 0x1f8, 0x30);
    Bytes bytes = builder.Build();
    testing::Truncate(bytes, kDataAt + 0x1f8 + 2);  // the third value is cut in half
    WalkedImage walked(bytes);
    ImportThunkWalk thunks(walked.image, {kDataRva + 0x1f0, 0, 0, 0, 0});

    EXPECT_EQ(thunks.Count(), 2);
    EXPECT_EQ(thunks.Value(-1), 0x20u);  // the cursor: the last whole value
    for (int index : {2, 3, 1000000}) {
        // From another value: the read from the start moves the cursor
        // back to the last whole value.
        EXPECT_EQ(thunks.Value(0), 0x10u);
        EXPECT_EQ(thunks.Value(index), 0x20u) << "index " << index;
    }
}

TEST(DirectoryWalks, AFileThatCannotBeOpenedDeliversNothing) {
    PeBuilder builder = DataImage();
    builder.AddImports(kDataRva, {{"A.dll", {{"F"}}}});
    WalkedImage walked(builder.Build());
    CImageFile& image = walked.image;
    // Walks begun while the file could be read.
    ImportDescriptorWalk descriptors(image);
    ASSERT_EQ(descriptors.Count(), 1);
    ASSERT_TRUE(descriptors.Read(0));
    const IMAGE_IMPORT_DESCRIPTOR held = descriptors.Descriptor();
    ImportThunkWalk thunks(image, held);
    ASSERT_EQ(thunks.Count(), 1);
    const uint64_t heldThunk = thunks.Value(0);
    image.SetFileName("/nonexistent/tabrix/image.dll");

    EXPECT_EQ(walked.String(kDataRva), "");
    EXPECT_EQ(image.ReadDwordAtRva(kDataRva), 0u);
    EXPECT_EQ(ImportDescriptorWalk(image).Count(), 0);
    EXPECT_EQ(ImportThunkWalk(image, held).Count(), 0);
    // The cursors keep what they held; a held descriptor counts as found.
    EXPECT_TRUE(descriptors.Read(0));
    ExpectDescriptor(descriptors.Descriptor(), held);
    EXPECT_EQ(thunks.Value(0), heldThunk);
    EXPECT_FALSE(ImportDescriptorWalk(image).Read(0));
}

}  // namespace
}  // namespace tabrix
