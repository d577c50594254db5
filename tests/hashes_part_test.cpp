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
        {"sample.dll",
         BuildSampleImage(),
         "a9eead9a67e969da4b0ab713d282fe76",
         "76ba5a3bc22ef0b439168b9a5c771cebe88baaf65d793c368e15eaba15730512",
         "",
         "53a6601cb43fdca164352e20b2baa310",
         "5127059575f7304b7a056c8d435d6c62cfa3d5098fc19d7909beb4b9e6e9f58b",
         {"235cc22bd0ec871803ca578b48cf1aa5", "6b5af24e12deaf86ba427e246da2e87d", "930bb35306347b2d6374b2e03557e7af"}},
        {"sample64.dll",
         SampleBuilder(ImageLayout::Pe32Plus).Build(),
         "a9eead9a67e969da4b0ab713d282fe76",
         "76ba5a3bc22ef0b439168b9a5c771cebe88baaf65d793c368e15eaba15730512",
         "",
         "37b726a997b6f06141d84de49d9fe6ed",
         "d5f4cfd9a5a13ce70345ea5956ef30187dfe363a7ac41a315c385cc32eb9a592",
         {"235cc22bd0ec871803ca578b48cf1aa5", "6b5af24e12deaf86ba427e246da2e87d", "407025c44505ccfcea0e6ef0a156063c"}},
        {"ordinals.dll",
         OrdinalImports(ImageLayout::Pe32).Build(),
         "e24d05b771dbd5eeaea26c7f8714fcc7",
         "",
         "",
         "62cbaaedf39b1ef477c4a84754136d21",
         "f3ba5b08aebabed8b1ce040cb034468ab27438a00c2b5927085805112a6b9fb6",
         {"93a04e8683747ded03128c9f63ff9538", "0e6a38fc93635d42b2fcc1b60aee0e25"}},
        {"ordinals64.dll",
         OrdinalImports(ImageLayout::Pe32Plus).Build(),
         "e24d05b771dbd5eeaea26c7f8714fcc7",
         "",
         "",
         "3f165235b3cda07df6ad9f097c6ff826",
         "9c9a2dc1809d8caf9d25bc87b42f3e22baa4fe0adb8625188ee955732ee7d6c3",
         {"93a04e8683747ded03128c9f63ff9538", "f92c2198379622d1d9977f76b296ecbd"}},
        {"rich.dll",
         WithRichHeader(SampleBuilder()),
         "a9eead9a67e969da4b0ab713d282fe76",
         "76ba5a3bc22ef0b439168b9a5c771cebe88baaf65d793c368e15eaba15730512",
         "552390a00c77966544d65d22bf6a62c3",
         "d91f3ea65670461f3c43527e0cf0881d",
         "d15569448e9a22fc4d560f2bddad112dd8c5042902cbfbe6ea2cb3f0d9039176",
         {"235cc22bd0ec871803ca578b48cf1aa5", "6b5af24e12deaf86ba427e246da2e87d", "930bb35306347b2d6374b2e03557e7af"}},
        {"bare.dll",
         NoDirectories().Build(),
         "",
         "",
         "",
         "2e39278603f86f235d46cedec0ced544",
         "d9605a4d2d9989277fbfe562bed631dc71b1262af27edf0aa1571e8c463383f8",
         {"235cc22bd0ec871803ca578b48cf1aa5"}},
    };
}

std::string Field(const rapidjson::Value& object, const char* key) {
    return object.HasMember(key) && object[key].IsString() ? object[key].GetString() : "";
}

TEST(HashesPart, AgreesWithPefileAndCoreutils) {
    if (const char* dumpDir = std::getenv("TABRIX_HASH_IMAGES_DIR"))
        for (const Case& c : Cases()) WriteBytes(std::string(dumpDir) + "/" + c.name, c.bytes);
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // The hashes name the image: the same in either reading of a PE32
        // image. (The PE32 reading of these PE32+ images does not load.)
        bool pe32Plus = c.name.find("64") != std::string::npos;
        for (LayoutChoice layout : {LayoutChoice::Pe32, LayoutChoice::Auto}) {
            if (pe32Plus && layout == LayoutChoice::Pe32) continue;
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

// A table of 1,100 sections: each is hashed up to the 1,024th; and where
// every section covers the whole file, as a hostile table's may, the
// sections hashed stop at the byte budget rather than taking
// 1,100 times the file.
TEST(HashesPart, SectionsAreHashedWithinTheirCountAndByteBudget) {
    PeBuilder builder;
    for (uint32_t i = 0; i < 1100; ++i) builder.AddSection(".s", 0x1000 * (i + 1), 0x40000040).data.assign(0x200, 0x5A);
    const Bytes apart = builder.Build();
    Bytes overlapping = apart;
    for (int i = 0; i < 1100; ++i) {
        SetU32(overlapping, PeBuilder::SectionHeaderAt(i) + 16, 0xFFFFFFFF);  // SizeOfRawData
        SetU32(overlapping, PeBuilder::SectionHeaderAt(i) + 20, 0);           // PointerToRawData
    }
    const size_t fitting = (size_t{256} << 20) / overlapping.size();
    struct {
        const char* name;
        const Bytes& bytes;
        size_t hashed;
        const char* why;
    } cases[] = {{"apart", apart, 1024, "past the first 1024 sections"},
                 {"overlapping", overlapping, fitting, "twice the file, at least 256 MiB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rapidjson::Document document = JsonOf(c.bytes, kPartHashes, LayoutChoice::Auto);
        const rapidjson::Value& sections = document["hashes"]["sections"];
        ASSERT_EQ(sections.Size(), 1100u);
        for (rapidjson::SizeType i = 0; i < sections.Size(); ++i) {
            bool hashed = i < c.hashed;
            ASSERT_EQ(sections[i].HasMember("md5"), hashed) << "section " << i + 1;
            ASSERT_EQ(sections[i].HasMember("sha256_skipped"), !hashed) << "section " << i + 1;
        }
        EXPECT_NE(Field(sections[c.hashed], "md5_skipped").find(c.why), std::string::npos);
        EXPECT_EQ(sections[c.hashed]["bytes_hashed"].GetUint64(), 0u);
        EXPECT_EQ(Field(sections[0], "md5"), Field(sections[c.hashed - 1], "md5"));
    }
}

}  // namespace
}  // namespace tabrix::testing
