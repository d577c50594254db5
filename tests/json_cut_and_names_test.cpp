// A JSON document cut at its ceiling is still whole JSON and says where it
// was cut; texts from the image that are not UTF-8 come back byte for byte.
#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include <cstdlib>
#include <string>

#include "run/report_run.h"
#include "image/image_file.h"
#include "report/report_parts.h"
#include "report/utf8_text.h"
#include "tests/damaged_images.h"
#include "tests/pe_builder.h"
#include "tests/test_support.h"
#include "report/write_report.h"

namespace tabrix {
namespace {

using testing::Bytes;

// Status starts as WriteFailed and text as empty, so an image that does not load comes back as a
// failed write with no document.
struct CutDocument {
    ReportStatus status = ReportStatus::WriteFailed;
    std::string text;
};

// Writes the image into a scratch folder, loads it from there, writes its JSON report with the
// given ceiling and reads the output file back; any load result other than LoadStep::None returns
// the default document unchanged.
CutDocument JsonWithCeiling(const Bytes& image, uint32_t sections, uint64_t ceiling) {
    testing::ScratchDir dir;
    std::string input = dir.Path("image.dll"), output = dir.Path("image.json");
    testing::WriteBytes(input, image);
    CImageFile record;
    record.SetFileName(input.c_str());
    CutDocument document;
    if (LoadImage(record) != LoadStep::None) return document;
    document.status = report::Write(ReportFormat::Json, record, output.c_str(), sections, ceiling);
    document.text = testing::ReadText(output);
    return document;
}

// An import directory whose one module has thunks up to the end of a
// large section: the ceiling cuts the thunk list.
Bytes EndlessThunks() {
    testing::PeBuilder builder;
    builder.AddSection(".idata", 0x1000, 0xC0000040);
    builder.AddImports(0x1000, {{"MANY.dll", {{"F"}}}});
    builder.AddSection(".data", 0x10000, 0xC0000040).data.assign(1 << 20, 0x11);
    Bytes image = builder.Build();
    // The lookup array starts right after the two descriptors; point it at
    // the filled section instead.
    size_t descriptor = testing::U32At(image, testing::OptionalHeaderOffset(image, 104)) - 0x1000 + 0x400;
    // Offset 0 of the descriptor is its OriginalFirstThunk; pointing it at .data's 1 MiB of 0x11
    // bytes gives 262144 nonzero four-byte entries, so no zero entry ends the lookup list before
    // the ceiling does.
    testing::SetU32(image, descriptor, 0x10000);
    return image;
}

TEST(JsonCut, AtTheCeilingTheOpenTablesCloseAndSayTruncated) {
    // With 256 KiB the cut must land between 224 KiB (the check below allows 32 KiB of slack) and
    // the ceiling itself.
    constexpr uint64_t kCeiling = 256 * 1024;
    struct Case {
        const char* name;
        Bytes image;
        uint32_t sections;
        const char* table;  // JSON pointer of the table that was cut
    };
    const Case cases[] = {
        {"exports", testing::EndlessExports(), kDefaultParts, "/exports"},
        {"thunks", EndlessThunks(), kDefaultParts, "/imports/descriptors/0"},
    };
    for (const Case& c : cases) {
        CutDocument document = JsonWithCeiling(c.image, c.sections, kCeiling);
        EXPECT_EQ(document.status, ReportStatus::Cut) << c.name;
        EXPECT_LE(document.text.size(), kCeiling) << c.name;
        EXPECT_GT(document.text.size(), kCeiling - 32 * 1024) << c.name;
        // A cut document still ends in a newline, like a whole one.
        EXPECT_EQ(document.text.back(), '\n') << c.name;
        rapidjson::Document parsed;
        parsed.Parse(document.text.c_str(), document.text.size());
        // Closing the open tables at the cut must leave text that parses, not a prefix of one.
        ASSERT_FALSE(parsed.HasParseError()) << c.name << " at " << parsed.GetErrorOffset();
        EXPECT_TRUE(parsed["truncated"].GetBool()) << c.name;
        // The pointer names the innermost table the cut fell in, e.g. "/imports/descriptors/0" for
        // the first descriptor, whose own truncated flag must be set.
        const rapidjson::Value* table = rapidjson::Pointer(c.table).Get(parsed);
        ASSERT_NE(table, nullptr) << c.name;
        EXPECT_TRUE((*table)["truncated"].GetBool()) << c.name;
        // Nothing follows the table that reached the ceiling.
        if (std::string(c.table) == "/exports") {
            // Only checked for the export case: exports come before imports, so a cut inside
            // exports leaves no imports member, while in the thunk case imports is the cut table
            // itself.
            EXPECT_FALSE(parsed.HasMember("imports")) << c.name;
        }
    }
}

TEST(JsonCut, ADocumentBelowTheCeilingIsWholeAndNotTruncated) {
    // The sample's document is far below 256 KiB, so the status is Written and each truncated flag
    // is false.
    CutDocument document = JsonWithCeiling(testing::BuildSampleImage(), kDefaultParts, 256 * 1024);
    EXPECT_EQ(document.status, ReportStatus::Written);
    rapidjson::Document parsed;
    parsed.Parse(document.text.c_str(), document.text.size());
    ASSERT_FALSE(parsed.HasParseError());
    EXPECT_FALSE(parsed["truncated"].GetBool());
    EXPECT_FALSE(parsed["exports"]["truncated"].GetBool());
    EXPECT_FALSE(parsed["imports"]["truncated"].GetBool());
}

std::string Replaced(const std::string& bytes) {
    // Wraps AppendUtf8Replaced, which appends, into a fresh string so each case starts empty.
    std::string out;
    AppendUtf8Replaced(out, bytes);
    return out;
}

TEST(Utf8Text, WellFormedSequencesStayAndEveryOtherByteIsReplaced) {
    const std::string kFffd = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        bool wellFormed;
        std::string replaced;
    };
    // Every byte that is not part of a well-formed sequence becomes its own U+FFFD (EF BF BD):
    // "\xE0\x80\xAF" gives three, since 80 cannot follow E0, and the cut "\xE2\x82" gives two.
    const Case cases[] = {
        {"GetTickCount", true, "GetTickCount"},
        {"", true, ""},
        {"\xC3\xA9t\xC3\xA9", true, "\xC3\xA9t\xC3\xA9"},
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},                     // U+1F600
        {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},                     // U+10FFFF
        {"\xE9t\xE9", false, kFffd + "t" + kFffd},                           // Latin-1
        {"\xC0\xAF", false, kFffd + kFffd},                                  // overlong '/'
        {"\xE0\x80\xAF", false, kFffd + kFffd + kFffd},                      // overlong
        {"\xED\xA0\x80", false, kFffd + kFffd + kFffd},                      // a surrogate
        {"\xF4\x90\x80\x80", false, kFffd + kFffd + kFffd + kFffd},          // above U+10FFFF
        {"ab\xE2\x82", false, "ab" + kFffd + kFffd},                         // cut short
        {"\xFF\xFE", false, kFffd + kFffd},
        {"\x80" "A", false, kFffd + "A"},                                    // a lone continuation
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsWellFormedUtf8(c.bytes), c.wellFormed) << testing::HexOf(c.bytes);
        EXPECT_EQ(Replaced(c.bytes), c.replaced) << testing::HexOf(c.bytes);
        // Whatever the input, the replaced text must itself be well-formed UTF-8.
        EXPECT_TRUE(IsWellFormedUtf8(Replaced(c.bytes))) << testing::HexOf(c.bytes);
    }
}

TEST(JsonNames, NamesThatAreNotUtf8RoundTripThroughTheirHexCopy) {
    // Each name mixes bytes that are not UTF-8 with plain ASCII, and the function name ends in a
    // control byte, 0x01.
    const std::string section = "\xE9t\xE9\xFF\x80", function = "Bad\xC0\xAF\x01", module = "m\xF6" "dule.dll";
    testing::PeBuilder builder;
    builder.AddSection(section, 0x1000, 0x60000020).data.assign(0x30, 0xC3);
    builder.AddSection(".rdata", 0x2000, 0x40000040);
    builder.AddExports(0x2000, module, {{function, 0x1010}, {"Plain", 0x1020}});
    std::string json = testing::ReportOf(builder.Build(), kDefaultParts, nullptr, "image.dll", ReportFormat::Json);
    rapidjson::Document parsed;
    parsed.Parse(json.c_str(), json.size());
    ASSERT_FALSE(parsed.HasParseError());
    struct Name {
        const rapidjson::Value& object;
        const char* key;
        std::string bytes;
    };
    const Name names[] = {
        {parsed["section_headers"]["sections"][0], "Name", section},
        {parsed["exports"], "module_name", module},
        {parsed["exports"]["names"][0], "name", function},
    };
    for (const Name& name : names) {
        std::string hexKey = std::string(name.key) + "_hex";
        // The plain key holds the replaced text; the _hex key holds the hex of the original bytes,
        // so the bytes can be recovered exactly.
        EXPECT_EQ(name.object[name.key].GetString(), Replaced(name.bytes)) << name.key;
        ASSERT_TRUE(name.object.HasMember(hexKey.c_str())) << name.key;
        EXPECT_EQ(name.object[hexKey.c_str()].GetString(), testing::HexOf(name.bytes)) << name.key;
    }
    // A name that is UTF-8 has no hex copy.
    EXPECT_STREQ(parsed["exports"]["names"][1]["name"].GetString(), "Plain");
    // Only names that need replacing carry a hex copy; "Plain" must have none.
    EXPECT_FALSE(parsed["exports"]["names"][1].HasMember("name_hex"));
    // Control bytes are the writer's to escape.
    EXPECT_NE(json.find("Bad\xEF\xBF\xBD\xEF\xBF\xBD\\u0001"), std::string::npos);
}

}  // namespace
}  // namespace tabrix
