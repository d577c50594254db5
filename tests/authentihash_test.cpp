// The Authenticode digest against osslsigncode's: the expected digests are
// what `osslsigncode verify` printed as the "Calculated message digest" of
// each image signed by `osslsigncode sign`. Then the digest's own rules:
// the fields it leaves out, the signed form of an image, the padding.
#include <gtest/gtest.h>

#include <string>

#include "image/authentihash.h"
#include "run/report_run.h"
#include "tests/test_support.h"

namespace tabrix::testing {
namespace {

using platform::DigestAlgorithm;

// The security directory entry of a built image, in either layout.
size_t SecurityEntryAt(ImageLayout layout) {
    return PeBuilder::kDefaultLfanew + (layout == ImageLayout::Pe32Plus ? 168 : 152);
}
constexpr size_t kCheckSumAt = PeBuilder::kDefaultLfanew + 88;

struct Digests {
    std::string sha1;
    std::string sha256;
};

// The image written to a scratch file and opened; e_lfanew is all the
// digest takes from the record.
struct ImageOnDisk {
    explicit ImageOnDisk(const Bytes& bytes) {
        WriteBytes(path, bytes);
        image.SetFileName(path.c_str());
        image.ReadDosHeader();
    }
    ScratchDir dir;
    std::string path = dir.Path("image.dll");
    CImageFile image;
};

Digests AuthentihashesOf(const Bytes& bytes, BytesBehindTable behind = BytesBehindTable::Hashed) {
    ImageOnDisk file(bytes);
    return {ComputeAuthentihash(file.image, DigestAlgorithm::Sha1, behind).Hex(),
            ComputeAuthentihash(file.image, DigestAlgorithm::Sha256, behind).Hex()};
}

// The sample with an overlay of overlaySize bytes, which leaves the file's
// size off a multiple of 8 unless it is one.
Bytes SampleWithOverlay(ImageLayout layout, size_t overlaySize) {
    Bytes bytes = SampleBuilder(layout).Build();
    for (size_t i = 0; i < overlaySize; ++i) bytes.push_back(static_cast<uint8_t>(0xA0 + i));
    return bytes;
}

// The image as a signer leaves it: zeros up to a multiple of 8, then a
// certificate table (here a WIN_CERTIFICATE header and filler) that the
// security directory entry points at.
Bytes Signed(Bytes bytes, ImageLayout layout, size_t tableSize = 0x40) {
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
    uint32_t tableAt = static_cast<uint32_t>(bytes.size());
    AppendU32(bytes, static_cast<uint32_t>(tableSize));
    AppendU16(bytes, 0x0200);  // WIN_CERT_REVISION_2_0
    AppendU16(bytes, 0x0002);  // WIN_CERT_TYPE_PKCS_SIGNED_DATA
    bytes.resize(tableAt + tableSize, 0x5A);
    SetU32(bytes, SecurityEntryAt(layout), tableAt);
    SetU32(bytes, SecurityEntryAt(layout) + 4, static_cast<uint32_t>(tableSize));
    return bytes;
}

TEST(ComputeAuthentihash, AgreesWithOsslsigncode) {
    struct Case {
        const char* name;
        Bytes bytes;
        Digests expected;
    };
    const Case cases[] = {
        {"PE32 sample", SampleWithOverlay(ImageLayout::Pe32, 0),
         {"4b2ecde9ab880435857c6f0dd1858bf5340306ba",
          "a644a03bbeb0036edeb9ccf85b58f2e6c00e965c9d3dfb1cb1f0ac6c0e56eadd"}},
        {"PE32 sample, 3-byte overlay (padded)", SampleWithOverlay(ImageLayout::Pe32, 3),
         {"5caeb186eaff10e250f8b09e052eae85c5d70cc4",
          "10ecefd4aa1538566f9be15aba73f96d92ab871cc72942838591174aeb439d6a"}},
        {"PE32+ sample", SampleWithOverlay(ImageLayout::Pe32Plus, 0),
         {"27b55d03ee44765503169fc1a4edc98aef59601f",
          "49d5b812af4bb0a5afb28d6cb8e48259f46e1ff48c891eb063683a58ab4c80ab"}},
        {"PE32+ sample, 13-byte overlay (padded)", SampleWithOverlay(ImageLayout::Pe32Plus, 13),
         {"140fc0440be645df9bd5630945f850fb8d18764d",
          "45b8c5c1aec2fa097e908d917870c060b4cef75438108a6b910ef62f38e758e0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Digests got = AuthentihashesOf(c.bytes);
        EXPECT_EQ(got.sha1, c.expected.sha1);
        EXPECT_EQ(got.sha256, c.expected.sha256);
    }
}

TEST(ComputeAuthentihash, SignedFormGivesTheUnsignedDigest) {
    for (ImageLayout layout : {ImageLayout::Pe32, ImageLayout::Pe32Plus}) {
        for (size_t overlay : {0, 1, 7, 8}) {
            SCOPED_TRACE(std::to_string(overlay) + "-byte overlay" + (layout == ImageLayout::Pe32 ? "" : ", PE32+"));
            Bytes unsigned_ = SampleWithOverlay(layout, overlay);
            Digests plain = AuthentihashesOf(unsigned_);
            Bytes signed_ = Signed(unsigned_, layout);
            EXPECT_EQ(AuthentihashesOf(signed_).sha256, plain.sha256);
            // Another table, and another CheckSum: the same digest.
            Bytes resigned = Signed(unsigned_, layout, 0x88);
            SetU32(resigned, kCheckSumAt, 0x12345678);
            EXPECT_EQ(AuthentihashesOf(resigned).sha256, plain.sha256);
            // A byte past the table counts; so does any other header byte.
            Bytes tail = signed_;
            tail.push_back(0);
            EXPECT_NE(AuthentihashesOf(tail).sha256, plain.sha256);
            // ... unless a signature's verdict leaves it out.
            EXPECT_EQ(AuthentihashesOf(tail, BytesBehindTable::LeftOut).sha256, plain.sha256);
            EXPECT_EQ(AuthentihashesOf(signed_, BytesBehindTable::LeftOut).sha256, plain.sha256);
            Bytes header = unsigned_;
            SetU32(header, kCheckSumAt + 4, 0x1);  // SizeOfStackReserve / Subsystem, next to CheckSum
            EXPECT_NE(AuthentihashesOf(header).sha256, plain.sha256);
        }
    }
}

TEST(AuthenticodeCoverageOf, LeavesOutTheFieldsAndTheTable) {
    Bytes bytes = Signed(SampleWithOverlay(ImageLayout::Pe32, 5), ImageLayout::Pe32);
    ImageOnDisk file(bytes);
    CImageFile& image = file.image;
    AuthenticodeCoverage coverage = AuthenticodeCoverageOf(image);
    uint64_t entry = SecurityEntryAt(ImageLayout::Pe32);
    uint64_t tableAt = bytes.size() - 0x40;
    ASSERT_EQ(coverage.hashed.size(), 3u);
    EXPECT_EQ(coverage.hashed[0].begin, 0u);
    EXPECT_EQ(coverage.hashed[0].end, kCheckSumAt);
    EXPECT_EQ(coverage.hashed[1].begin, kCheckSumAt + 4);
    EXPECT_EQ(coverage.hashed[1].end, entry);
    EXPECT_EQ(coverage.hashed[2].begin, entry + 8);
    EXPECT_EQ(coverage.hashed[2].end, tableAt);
    EXPECT_TRUE(coverage.certificateTableInFile);
    EXPECT_EQ(coverage.padding, 0u);
}

TEST(AuthenticodeCoverageOf, NamesTheBytesBehindTheTable) {
    struct Case {
        const char* name;
        int64_t tableAt;  // from the file's end before the appended bytes; >= 0: from its start
        uint32_t tableSize;
        size_t appended;
        bool named;  // the appended bytes are behindTable
    };
    const Case cases[] = {
        {"table at the end", -0x40, 0x40, 0, false},
        {"9 bytes behind the table", -0x40, 0x40, 9, true},
        {"a table of size 0", -0x40, 0, 9, false},
        {"a table over the headers' fields", 0x84, 0x20, 9, false},
        {"a table past the file", -0x40, 0x1000, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = Signed(SampleWithOverlay(ImageLayout::Pe32, 5), ImageLayout::Pe32);
        uint32_t tableAt = static_cast<uint32_t>(c.tableAt < 0 ? int64_t(bytes.size()) + c.tableAt : c.tableAt);
        SetU32(bytes, SecurityEntryAt(ImageLayout::Pe32), tableAt);
        SetU32(bytes, SecurityEntryAt(ImageLayout::Pe32) + 4, c.tableSize);
        size_t end = bytes.size();
        bytes.resize(end + c.appended, 0xEE);
        ImageOnDisk file(bytes);
        CImageFile& image = file.image;
        AuthenticodeCoverage hashed = AuthenticodeCoverageOf(image);
        AuthenticodeCoverage leftOut = AuthenticodeCoverageOf(image, BytesBehindTable::LeftOut);
        EXPECT_EQ(hashed.behindTable.begin, c.named ? end : 0u);
        EXPECT_EQ(hashed.behindTable.end, c.named ? bytes.size() : 0u);
        EXPECT_EQ(leftOut.behindTable.begin, hashed.behindTable.begin);
        // Left out, the stretch is the one hashed stretch fewer; otherwise
        // the option changes nothing.
        ASSERT_EQ(leftOut.hashed.size() + (c.named ? 1 : 0), hashed.hashed.size());
        if (c.named) {
            EXPECT_EQ(hashed.hashed.back().begin, end);
        }
        for (size_t i = 0; i < leftOut.hashed.size(); ++i) EXPECT_EQ(leftOut.hashed[i].end, hashed.hashed[i].end);
    }
}

TEST(AuthenticodeCoverageOf, HostileEntriesStayInTheFile) {
    struct Case {
        const char* name;
        uint32_t lfanew;
        uint32_t tableAt;
        uint32_t tableSize;
    };
    const Case cases[] = {
        {"e_lfanew past the file", 0xFFFFFFF0u, 0, 0},
        {"table past the file", PeBuilder::kDefaultLfanew, 0x7FFFFFFF, 0x100},
        {"table from offset 1 to past the end", PeBuilder::kDefaultLfanew, 1, 0xFFFFFFFFu},
        {"table over the headers' fields", PeBuilder::kDefaultLfanew, 0x84, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = SampleWithOverlay(ImageLayout::Pe32, 3);
        SetU32(bytes, SecurityEntryAt(ImageLayout::Pe32), c.tableAt);
        SetU32(bytes, SecurityEntryAt(ImageLayout::Pe32) + 4, c.tableSize);
        SetU32(bytes, 0x3C, c.lfanew);
        ImageOnDisk file(bytes);
        CImageFile& image = file.image;
        AuthenticodeCoverage coverage = AuthenticodeCoverageOf(image);
        uint64_t from = 0;
        for (const FileStretch& stretch : coverage.hashed) {
            EXPECT_LE(from, stretch.begin);
            EXPECT_LT(stretch.begin, stretch.end);
            EXPECT_LE(stretch.end, bytes.size());
            from = stretch.end;
        }
        EXPECT_EQ(ComputeAuthentihash(image, DigestAlgorithm::Sha256).bytes.size(), 32u);
    }
}

}  // namespace
}  // namespace tabrix::testing
