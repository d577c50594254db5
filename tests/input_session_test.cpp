// Reads served by a report's input session give exactly what a fresh open,
// position and read of the file give.
#include <gtest/gtest.h>

#include <random>

#include "image/file_read.h"
#include "image/input_session.h"
#include "tests/test_support.h"

namespace tabrix {
namespace {

TEST(InputSession, ReadsAsAFreshOpenWould) {
    testing::ScratchDir dir;
    std::string path = dir.Path("image.bin");
    testing::Bytes bytes(200000);
    std::mt19937 random(7);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    testing::WriteBytes(path, bytes);

    struct Case {
        uint32_t offset;
        uint32_t count;
    } cases[] = {
        {0, 64},          {65530, 12},     // across a block boundary
        {131000, 65536},  {199990, 20},    // into the end of the file
        {200000, 4},      {250000, 4},     // at and past the end
        {0x80000000u, 8}, {0xFFFFFFF0u, 8},  // cannot be positioned to: read at 0
        {5, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> plain(c.count + 1, 0xAA), served(c.count + 1, 0xAA);
        uint32_t plainCount = ReadAt(path.c_str(), c.offset, plain.data(), c.count);
        uint32_t servedCount;
        {
            InputSession session(path.c_str());
            ASSERT_EQ(InputSession::For(path.c_str()), &session);
            servedCount = ReadAt(path.c_str(), c.offset, served.data(), c.count);
        }
        EXPECT_EQ(InputSession::For(path.c_str()), nullptr);
        EXPECT_EQ(servedCount, plainCount) << c.offset;
        EXPECT_EQ(served, plain) << c.offset;
    }
}

TEST(InputSession, ServesOnlyItsOwnPathAndNoMissingFile) {
    testing::ScratchDir dir;
    testing::WriteBytes(dir.Path("a"), {1, 2, 3});
    InputSession session(dir.Path("a").c_str());
    EXPECT_EQ(InputSession::For(dir.Path("b").c_str()), nullptr);
    InputSession missing(dir.Path("missing").c_str());
    EXPECT_EQ(InputSession::For(dir.Path("missing").c_str()), nullptr);
    EXPECT_EQ(InputSession::For(dir.Path("a").c_str()), &session);
}

}  // namespace
}  // namespace tabrix
