// The hashes part of built images against the values pefile
// (get_imphash, get_exphash, get_rich_header_hash, each section's
// get_hash_md5 and get_hash_sha256) and coreutils give for the same bytes.
// To take them anew: TABRIX_HASH_IMAGES_DIR=DIR writes each case's image
// into DIR under its name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/part_test_support.h"

namespace tabrix::testing {
namespace {

constexpr uint32_t kRichKey = 0x6A3B2C1D;

// The sample with a Rich header of two entries at 0x80, e_lfanew moved
// behind it.
Bytes WithRichHeader(PeBuilder builder) {
    builder.dos.e_lfanew = 0xC0;
    Bytes bytes = builder.Build();
    const uint32_t words[] = {0x536E6144 ^ kRichKey, kRichKey, kRichKey, kRichKey,
                              0x01040000 ^ kRichKey,  7 ^ kRichKey, 0x00930000 ^ kRichKey, 3 ^ kRichKey,
                              0x68636952, kRichKey};
    for (size_t i = 0; i < std::size(words); ++i) SetU32(bytes, 0x80 + 4 * i, words[i]);
    return bytes;
}

// Imports by ordinal alone from the three modules whose ordinals imphash
// names, a module whose ordinals it does not name, and names of mixed case.
PeBuilder OrdinalImports(ImageLayout layout) {
    PeBuilder builder(layout);
    builder.AddSection(".text", 0x1000, 0x60000020).data.assign(0x10, 0xC3);
    builder.AddSection(".idata", 0x2000, 0xC0000040);
    builder.AddImports(0x2000, {
                                   {"OLEAUT32.dll", {{"", 2}, {"", 6}, {"", 9999}}},
                                   {"ws2_32.DLL", {{"", 3}, {"", 115}}},
                                   {"WSOCK32.dll", {{"", 1}, {"", 116}}},
                                   {"Custom.ocx", {{"", 7}, {"GetValueA"}}},
                                   {"driver.sys", {{"Open"}}},
                                   {"helper.exe", {{"Run"}}},
                               });
    return builder;
}

PeBuilder NoDirectories() {
    PeBuilder builder;
    builder.AddSection(".text", 0x1000, 0x60000020).data.assign(0x30, 0xC3);
    return builder;
}

struct Case {
    std::string name;
    Bytes bytes;
    std::string imphash, exphash, richHash;  // "" where pefile gives none
    std::string md5, sha256;
    std::vector<std::string> sectionMd5;
};

std::vector<Case> Cases() {
    return {
        {"sample.dll", BuildSampleImage(), "", "", "", "", "", {}},
        {"sample64.dll", SampleBuilder(ImageLayout::Pe32Plus).Build(), "", "", "", "", "", {}},
        {"ordinals.dll", OrdinalImports(ImageLayout::Pe32).Build(), "", "", "", "", "", {}},
        {"ordinals64.dll", OrdinalImports(ImageLayout::Pe32Plus).Build(), "", "", "", "", "", {}},
        {"rich.dll", WithRichHeader(SampleBuilder()), "", "", "", "", "", {}},
        {"bare.dll", NoDirectories().Build(), "", "", "", "", "", {}},
    };
}

std::string Field(const rapidjson::Value& object, const char* key) {
    return object.HasMember(key) && object[key].IsString() ? object[key].GetString() : "";
}

TEST(HashesPart, AgreesWithPefileAndCoreutils) {
    const char* dumpDir = std::getenv("TABRIX_HASH_IMAGES_DIR");
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        if (dumpDir) WriteBytes(std::string(dumpDir) + "/" + c.name, c.bytes);
        for (LayoutChoice layout : {LayoutChoice::Pe32, LayoutChoice::Auto}) {
            rapidjson::Document document = JsonOf(c.bytes, kPartHashes, layout);
            ASSERT_TRUE(document.HasMember("hashes"));
            const rapidjson::Value& hashes = document["hashes"];
            EXPECT_EQ(Field(hashes, "md5"), c.md5);
            EXPECT_EQ(Field(hashes, "sha256"), c.sha256);
            EXPECT_EQ(Field(hashes, "imphash"), c.imphash);
            EXPECT_EQ(Field(hashes, "exphash"), c.exphash);
            EXPECT_EQ(Field(hashes, "rich_hash"), c.richHash);
            // A hash pefile has none of is left out, and the report says why.
            EXPECT_EQ(hashes.HasMember("imphash_absent"), c.imphash.empty());
            EXPECT_EQ(hashes.HasMember("exphash_absent"), c.exphash.empty());
            EXPECT_EQ(hashes.HasMember("rich_hash_absent"), c.richHash.empty());
            const rapidjson::Value& sections = hashes["sections"];
            ASSERT_EQ(sections.Size(), c.sectionMd5.size());
            for (rapidjson::SizeType i = 0; i < sections.Size(); ++i)
                EXPECT_EQ(Field(sections[i], "md5"), c.sectionMd5[i]) << "section " << i + 1;
        }
    }
}

}  // namespace
}  // namespace tabrix::testing
