// The shared byte counts against plain loops over the same bytes: counts
// of any run of stretches, the word sum, the checksum folded from it, for
// sizes around the chunk and the two-thread split, with cuts at odd
// offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/file_byte_counts.h"
#include "image/image_checksum.h"
#include "tests/test_support.h"

namespace tabrix::testing {
namespace {

// Runs of zeros among random bytes, as padding lies among code.
Bytes CodeLikeBytes(size_t size, uint32_t seed) {
    Bytes bytes = RandomBytes(seed, size);
    for (size_t i = 0; i < size; ++i)
        if ((i / 4096) % 3 == 1) bytes[i] = 0;
    return bytes;
}

// Every byte but those of [skip, skipEnd), low bytes at even offsets.
uint64_t PlainWordSum(const Bytes& bytes, uint64_t skip, uint64_t skipEnd) {
    uint64_t sum = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i >= skip && i < skipEnd) continue;
        sum += i % 2 == 0 ? bytes[i] : uint64_t{bytes[i]} << 8;
    }
    return sum;
}

// The checksum as the loader's documentation states it: the CheckSum
// field's bytes zeroed, then word by word, the carry folded back in at
// each step, plus the length.
uint32_t PlainChecksum(Bytes bytes, uint64_t skip) {
    for (uint64_t i = skip; i < skip + 4 && i < bytes.size(); ++i) bytes[i] = 0;
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        sum += bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint32_t>(sum + bytes.size());
}

TEST(FileByteCounts, AgreeWithPlainLoops) {
    struct Case {
        size_t size;
        std::vector<uint64_t> cuts;
    };
    const Case cases[] = {
        {0, {}},
        {1, {0}},
        {3, {1, 2}},
        {4097, {1, 3, 4096}},
        {65537, {7, 65535, 65536, 70000}},
        {1024 * 1024 + 3, {0x80, 0x1001, 0x7FFFF, 0x80001, 0x100001}},  // two threads
        {3 * 1024 * 1024 + 1, {0x400, 0x180000, 0x180001, 0x2FFFFF, 0x300000}},
    };
    ScratchDir scratch;
    uint32_t seed = 1;
    for (const Case& c : cases) {
        Bytes bytes = CodeLikeBytes(c.size, seed++);
        std::string path = scratch.Path("counts" + std::to_string(c.size));
        WriteBytes(path, bytes);
        CImageFile image;
        image.SetFileName(path.c_str());
        FileByteCounts counts(image, image.InputSize(), c.cuts);

        std::vector<uint64_t> bounds{0};
        for (uint64_t cut : c.cuts)
            if (cut < c.size) bounds.push_back(cut);
        bounds.push_back(c.size + 100);  // past the end: clamped
        for (size_t a = 0; a + 1 < bounds.size(); ++a) {
            for (size_t b = a + 1; b < bounds.size(); ++b) {
                ByteValueCounts got{};
                uint64_t total = 0;
                ASSERT_TRUE(counts.AddCounts(bounds[a], bounds[b], got, total)) << c.size;
                ByteValueCounts want{};
                uint64_t end = std::min<uint64_t>(bounds[b], c.size);
                for (uint64_t i = bounds[a]; i < end; ++i) ++want[bytes[i]];
                EXPECT_EQ(got, want) << c.size << " [" << bounds[a] << ", " << bounds[b] << ")";
                EXPECT_EQ(total, end - bounds[a]);
            }
        }
        // Leaving out one stretch, from a cut to the next.
        for (size_t a = 1; a + 1 < bounds.size(); ++a)
            EXPECT_EQ(counts.WordSum(bounds[a]), PlainWordSum(bytes, bounds[a], bounds[a + 1])) << c.size;
        EXPECT_EQ(counts.WordSum(c.size), PlainWordSum(bytes, 0, 0)) << "no stretch starts at the end";
        if (c.size > 5) {
            ByteValueCounts unused{};
            uint64_t total = 0;
            EXPECT_FALSE(counts.AddCounts(5, c.size, unused, total)) << "5 is no cut";
        }
    }
}

// The checksum of images whose CheckSum field lies anywhere: inside, at
// an odd offset, across the file's end, past it.
TEST(FileByteCounts, ChecksumMatchesTheWordByWordFold) {
    ScratchDir scratch;
    const struct {
        size_t size;
        int32_t lfanew;
    } cases[] = {{4096, 0x80}, {4097, 0x81}, {0x1000, 0x1000 - 24 - 64 - 2}, {300, 0x7000}, {2 * 1024 * 1024 + 1, 0x41}};
    uint32_t seed = 100;
    for (const auto& c : cases) {
        Bytes bytes = CodeLikeBytes(c.size, seed++);
        std::memcpy(&bytes[0x3C], &c.lfanew, sizeof c.lfanew);
        std::string path = scratch.Path("sum" + std::to_string(seed));
        WriteBytes(path, bytes);
        CImageFile image;
        image.SetFileName(path.c_str());
        ASSERT_TRUE(image.ReadDosHeader());
        uint64_t skip = CheckSumFieldOffset(image);
        EXPECT_EQ(ComputeImageChecksum(image).computed, PlainChecksum(bytes, skip)) << c.size << " " << c.lfanew;
    }
}

}  // namespace
}  // namespace tabrix::testing
