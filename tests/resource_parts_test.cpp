// The resources, version and manifest parts: whole texts of small built
// images, their JSON, and the hostile trees and version blocks.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstring>
#include <vector>
#include <string>

#include "report/report_parts.h"
#include "image/utf16_text.h"
#include "report/part_table.h"
#include "tests/golden_text.h"
#include "tests/resource_builder.h"
#include "tests/resource_images.h"
#include "tests/part_test_support.h"
#include "tests/test_support.h"

namespace tabrix::testing {
namespace {

// Each case holds little-endian UTF-16 bytes, the UTF-8 expected back and whether a replacement
// was made, which is the value AppendUtf16AsUtf8 returns. For example, the units D83D then DE00
// form a pair and give one four-byte character. D83D followed by 'A' gives U+FFFD and then 'A'. A
// trailing single byte is a half unit and also becomes U+FFFD. Empty input gives empty output with
// no replacement.
TEST(AppendUtf16AsUtf8, ReplacesUnpairedSurrogatesAndHalfUnits) {
    // One conversion: the raw bytes, the exact UTF-8 wanted and the flag the call must return.
    struct Case {
        Bytes bytes;
        std::string text;
        bool replaced;
    } cases[] = {
        {{'A', 0, 'b', 0}, "Ab", false},
        {{0xE9, 0x00}, "\xC3\xA9", false},                       // U+00E9
        {{0xAC, 0x20}, "\xE2\x82\xAC", false},                   // U+20AC
        {{0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80", false},   // U+1F600, a pair
        {{0x3D, 0xD8, 'A', 0}, "\xEF\xBF\xBD" "A", true},        // high surrogate alone
        {{0x00, 0xDE}, "\xEF\xBF\xBD", true},                    // low surrogate alone
        {{0x3D, 0xD8}, "\xEF\xBF\xBD", true},                    // high surrogate at the end
        {{'A', 0, 'B'}, "A\xEF\xBF\xBD", true},                  // odd byte count
        {{}, "", false},
    };
    for (const Case& c : cases) {
        std::string out;
        // The bytes are printed as hex in failure messages because the inputs are mostly
        // unprintable.
        EXPECT_EQ(AppendUtf16AsUtf8(out, c.bytes), c.replaced) << HexOf(std::string(c.bytes.begin(), c.bytes.end()));
        EXPECT_EQ(out, c.text) << HexOf(std::string(c.bytes.begin(), c.bytes.end()));
    }
}

// The whole text of the resources part for the sample. The one named entry comes before the two ID
// entries, which matches the counts 1 and 2 in the root header. Each leaf row's OffsetToData is an
// RVA and its offset is a file offset, 0x3600 lower in every row (0x4100 to 0xb00, 0x4104 to
// 0xb04, 0x424c to 0xc4c). The manifest's CodePage 0Xfde9 is the 65001 given in SampleResources.
TEST(ResourcesPart, GoldenText) {
    std::string report = ReportOf(ResourceSampleImage(), kPartResources);
    EXPECT_EQ(report, PartHead("RESOURCES") + CrLf({
                        "  Characteristics                        0X0                                ",
            "",
            "  TimeDateStamp                          0X0                               1970-01-01 00:00:00 UTC",
            "",
            "  MajorVersion                           0X0                                ",
            "",
            "  MinorVersion                           0X0                                ",
            "",
            "  NumberOfNamedEntries                   1                                  ",
            "",
            "  NumberOfIdEntries                      2                                  ",
            "",
            "  Entry                                    Characteristics TimeDateStamp MajorVersion MinorVersion Named       IDs",
            "                                           OffsetToData    offset        Size         CodePage     Reserved",
            Dashes(),
            "  MYDATA                                   0X0             0X0           0X0          0X0          1           0",
            "    ONE                                    0X0             0X0           0X0          0X0          0           1",
            "      0X0 (neutral)                        0X4100          0Xb00         3            0X0          0X0",
            "  0X10 (RT_VERSION)                        0X0             0X0           0X0          0X0          0           1",
            "    0X1                                    0X0             0X0           0X0          0X0          0           1",
            "      0X409 (English, United States)       0X4104          0Xb04         328          0X0          0X0",
            "  0X18 (RT_MANIFEST)                       0X0             0X0           0X0          0X0          0           1",
            "    0X1                                    0X0             0X0           0X0          0X0          0           1",
            "      0X409 (English, United States)       0X424c          0Xc4c         53           0Xfde9       0X0",
            "",
            Equals(),
        }));
}

TEST(VersionPart, GoldenText) {
    std::string report = ReportOf(ResourceSampleImage(), kPartVersion);
    EXPECT_EQ(report, PartHead("VERSION INFORMATION") + CrLf({
                        "  VS_VERSIONINFO",
            "",
            "    OffsetToData                         0X4104                             ",
            "",
            "    Size                                 328                                ",
            "",
            "    VS_FIXEDFILEINFO",
            "",
            "      Signature                          0Xfeef04bd                         ",
            "",
            "      StrucVersion                       0X10000                            ",
            "",
            "      FileVersionMS                      0X10002                           File version 1.2.3.4",
            "",
            "      FileVersionLS                      0X30004                            ",
            "",
            "      ProductVersionMS                   0X10002                           Product version 1.2.3.4",
            "",
            "      ProductVersionLS                   0X30004                            ",
            "",
            "      FileFlagsMask                      0X3f                               ",
            "",
            "      FileFlags                          0X2                               Pre-release version",
            "",
            "      FileOS                             0X40004                           Windows NT, Win32 interface",
            "",
            "      FileType                           0X2                               Dynamic-link library",
            "",
            "      FileSubtype                        0X0                                ",
            "",
            "      FileDateMS                         0X0                                ",
            "",
            "      FileDateLS                         0X0                                ",
            "",
            "    StringFileInfo",
            "",
            "      StringTable",
            "",
            "        LangID                           040904B0                           ",
            "",
            "          CompanyName                    Tabrix makers                      ",
            "",
            "          FileVersion                    1.2.3.4                            ",
            "",
            "    VarFileInfo",
            "",
            "      Translation",
            "",
            "          LangID                         0X409                             English, United States",
            "",
            "          CodePage                       0X4b0                              ",
            "",
            Equals(),
        }));
}

// The manifest's 53 bytes are 12 + 28 + 13 over its three CR LF lines. The text splits on those
// line ends, and the tab is shown escaped as \x09 rather than raw.
TEST(ManifestPart, GoldenText) {
    std::string report = ReportOf(ResourceSampleImage(), kPartManifest);
    EXPECT_EQ(report, PartHead("MANIFEST") + CrLf({
                        "  Manifest",
            "",
            "    OffsetToData                         0X424c                             ",
            "",
            "    Size                                 53                                 ",
            "",
            "    text                                 53 bytes                           ",
            "",
            "      <assembly>",
            "      \\x09<identity name=\"sample\"/>",
            "      </assembly>",
            "",
            Equals(),
        }));
}

// The three parts that read the resource tree, taken together so one report or document holds all
// of them.
constexpr uint32_t kResourceParts = kPartResources | kPartVersion | kPartManifest;

// The sample's leaf sits three directories down: type, then name, then language. The ASCII name
// MYDATA needs no Name_hex companion. The sample's root header carries no cut mark.
TEST(ResourcesPart, JsonNestsDirectoriesAndLeaves) {
    rapidjson::Document document = JsonOf(ResourceSampleImage(), kResourceParts);
    const rapidjson::Value& resources = document["resources"];
    EXPECT_EQ(resources["NumberOfNamedEntries"].GetUint(), 1u);
    const rapidjson::Value& named = resources["entries"][0];
    EXPECT_STREQ(named["Name"].GetString(), "MYDATA");
    EXPECT_FALSE(named.HasMember("Name_hex"));
    const rapidjson::Value& leaf = named["directory"]["entries"][0]["directory"]["entries"][0];
    EXPECT_EQ(leaf["Id"].GetUint(), 0u);
    EXPECT_EQ(leaf["data"]["OffsetToData"].GetUint(), 0x4100u);
    EXPECT_EQ(leaf["data"]["offset"].GetUint(), 0xb00u);
    EXPECT_EQ(leaf["data"]["Size"].GetUint(), 3u);
    const rapidjson::Value& version = resources["entries"][1];
    EXPECT_EQ(version["Id"].GetUint(), 16u);
    EXPECT_STREQ(version["Id_name"].GetString(), "RT_VERSION");
    EXPECT_FALSE(version["directory"]["entries"][0].HasMember("Id_name"));  // names at the first level only
    EXPECT_FALSE(resources.HasMember("truncated"));
}

// The value of the first string under key in a table's list; nullptr when
// none has it.
const char* FirstValue(const rapidjson::Value& strings, const char* key) {
    // A linear scan in document order, so with repeated keys the earliest string wins.
    for (const rapidjson::Value& entry : strings.GetArray())
        if (std::strcmp(entry["key"].GetString(), key) == 0) return entry["value"].GetString();
    // Returned when no entry has the key; tests use it to prove a string was dropped.
    return nullptr;
}

// Translation is a list of [language, code page] pairs, here the single pair 0x409 and 1200 from
// the sample.
TEST(VersionPart, JsonHoldsFixedInfoStringsAndTranslations) {
    rapidjson::Document document = JsonOf(ResourceSampleImage(), kResourceParts);
    const rapidjson::Value& block = document["version_info"]["entries"][0];
    EXPECT_EQ(block["VS_FIXEDFILEINFO"]["FileVersionMS"].GetUint(), 0x10002u);
    EXPECT_STREQ(block["VS_FIXEDFILEINFO"]["FileType_name"].GetString(), "VFT_DLL");
    EXPECT_STREQ(block["StringFileInfo"][0]["LangID"].GetString(), "040904B0");
    EXPECT_STREQ(FirstValue(block["StringFileInfo"][0]["strings"], "CompanyName"), "Tabrix makers");
    const rapidjson::Value& translation = block["VarFileInfo"]["Translation"];
    ASSERT_EQ(translation.Size(), 1u);
    EXPECT_EQ(translation[0][0].GetUint(), 0x409u);
    EXPECT_EQ(translation[0][1].GetUint(), 1200u);
}

// JSON keeps the manifest byte for byte, with CR LF and the tab intact, unlike the text report,
// which splits and escapes them. 0x35 is the same 53 bytes.
TEST(ManifestPart, JsonCarriesTheTextAsStored) {
    rapidjson::Document document = JsonOf(ResourceSampleImage(), kResourceParts);
    const rapidjson::Value& manifest = document["manifests"]["entries"][0];
    EXPECT_EQ(manifest["Size"].GetUint(), 0x35u);
    EXPECT_STREQ(manifest["text"].GetString(),
                 "<assembly>\r\n\t<identity name=\"sample\"/>\r\n</assembly>\r\n");
}

// The default mask prints none of the resource parts, while the full report's mask must include
// all three bits.
TEST(ResourceParts, DefaultReportLeavesThemOutAndFullTakesThem) {
    std::string report = ReportOf(ResourceSampleImage(), kDefaultParts);
    EXPECT_EQ(report.find("RESOURCES"), std::string::npos);
    EXPECT_EQ(report.find("VERSION INFORMATION"), std::string::npos);
    EXPECT_EQ(FullReportMask() & kResourceParts, kResourceParts);
}

// An image without a .rsrc directory gets one explanatory line from each part rather than an empty
// section.
TEST(ResourceParts, ImageWithoutResourcesSaysSo) {
    std::string report = ReportOf(BuildSampleImage(), kResourceParts);
    EXPECT_NE(report.find("  The image has no resource directory.\r\n"), std::string::npos);
    EXPECT_NE(report.find("  The image has no version information.\r\n"), std::string::npos);
    EXPECT_NE(report.find("  The image has no manifest.\r\n"), std::string::npos);
}

// A resource directory whose RVA lies in no section: each part says so,
// naming what was cut, and the version and manifest parts find nothing.
TEST(ResourceParts, ADirectoryInNoSectionIsMarkedInEachPart) {
    // The same cut mark appears once in each of the three parts, because each of them walks the
    // same unreadable root.
    const std::string cut = "  [truncated: the root directory lies in no section]";
    const std::string head = FieldHeading();
    std::string report = ReportOf(CaseNamed(HostileResourceCases(), "resources-in-no-section"), kResourceParts);
    // The version and manifest parts print their "has no" line before the cut mark, since the
    // failed walk left them nothing to show.
    EXPECT_EQ(report, Banner("RESOURCES") + CrLf({head, Dashes(), "", cut, "", Equals()}) +
                          Banner("VERSION INFORMATION") +
                          CrLf({head, Dashes(), "", "  The image has no version information.", "", cut, "", Equals()}) +
                          Banner("MANIFEST") +
                          CrLf({head, Dashes(), "", "  The image has no manifest.", "", cut, "", Equals()}));
    // In JSON the cut root leaves only the truncated flag and no entries list at all.
    rapidjson::Document document = JsonOf(CaseNamed(HostileResourceCases(), "resources-in-no-section"), kResourceParts);
    EXPECT_TRUE(document["resources"]["truncated"].GetBool());
    EXPECT_FALSE(document["resources"].HasMember("entries"));
}

// Every hostile tree and block gives whole reports, marks its cut in the
// text and (as "truncated") in JSON.
TEST(ResourceParts, HostileCasesAreCutAndMarked) {
    for (const HostileResourceCase& c : HostileResourceCases()) {
        RunResult result;
        std::string text = ReportOf(c.bytes, kResourceParts, &result);
        // Every report, however damaged the input, must end with its closing rule after CR LF,
        // proving the writer finished.
        EXPECT_TRUE(text.ends_with("\r\n" + Equals())) << c.name;
        // Cases with an empty reason only need a complete report. These are the truncated samples,
        // the surrogate name and the version blocks without a text mark.
        if (!c.cut.empty()) {
            EXPECT_NE(text.find("[truncated: " + c.cut + "]"), std::string::npos) << c.name;
        }
        // The JSON must also parse for every case, even where the text gives no reason to look
        // for.
        std::string json = ReportOf(c.bytes, kResourceParts, nullptr, "image.dll", ReportFormat::Json);
        rapidjson::Document document;
        document.Parse(json.c_str(), json.size());
        EXPECT_FALSE(document.HasParseError()) << c.name;
        // Only resources- cases are checked for "truncated":true. The version- and manifest- cases
        // are covered by their own tests.
        if (!c.cut.empty() && c.name.starts_with("resources-")) {
            EXPECT_NE(json.find("\"truncated\":true"), std::string::npos) << c.name;
        }
    }
}

// Loops and depth limits are shown as entries marked truncated, not silently dropped.
TEST(ResourcesPart, LoopAndDepthEntriesAreShownNotFollowed) {
    const std::vector<HostileResourceCase> cases = HostileResourceCases();
    {
        // The root again: shown, marked, not followed; the type below it
        // whose name entry points back at the type likewise.
        rapidjson::Document document = JsonOf(CaseNamed(cases, "resources-looping"), kPartResources);
        // Root entry ID 3 points at offset 0, the root itself, so it is marked and carries no
        // directory.
        const rapidjson::Value& first = document["resources"]["entries"][0];
        EXPECT_TRUE(first["truncated"].GetBool());
        EXPECT_FALSE(first.HasMember("directory"));
        // Type ID 16 is followed once to offset 32. The one entry there points back at 32, so that
        // entry is the one marked.
        const rapidjson::Value& type = document["resources"]["entries"][1];
        ASSERT_TRUE(type.HasMember("directory"));
        ASSERT_EQ(type["directory"]["entries"].Size(), 1u);
        EXPECT_TRUE(type["directory"]["entries"][0]["truncated"].GetBool());
    }
    // DeepTree nests seven single-entry directories. The walk follows three of them and then marks
    // the entry whose directory would be the fourth level.
    rapidjson::Document document = JsonOf(CaseNamed(cases, "resources-deep"), kPartResources);
    const rapidjson::Value* entry = &document["resources"]["entries"][0];
    int levels = 0;
    // The limit of 10 stops the loop if the parser ever follows every level, so the count check
    // below fails cleanly instead of running on.
    while (entry->HasMember("directory") && levels < 10) {
        ASSERT_EQ((*entry)["directory"]["entries"].Size(), 1u);
        entry = &(*entry)["directory"]["entries"][0];
        ++levels;
    }
    // Three descents: type, name and language, then the fourth directory is refused.
    EXPECT_EQ(levels, 3);
    EXPECT_TRUE((*entry)["truncated"].GetBool());
}

TEST(ResourcesPart, NamesThatAreNotUtf16CarryTheirBytes) {
    const std::vector<HostileResourceCase> cases = HostileResourceCases();
    // The name units 0041, D83D, 0042 hold a high surrogate with no low one after it. It becomes
    // U+FFFD, and Name_hex keeps the six raw bytes. All 3 units lie within the file, so nothing is
    // cut.
    rapidjson::Document surrogate = JsonOf(CaseNamed(cases, "resources-name-surrogate"), kPartResources);
    const rapidjson::Value& named = surrogate["resources"]["entries"][0];
    EXPECT_STREQ(named["Name"].GetString(), "A\xEF\xBF\xBD" "B");
    EXPECT_STREQ(named["Name_hex"].GetString(), "41003dd84200");
    EXPECT_FALSE(named.HasMember("truncated"));

    // The name claims 7 units (14 bytes), but the file ends one byte early. Six whole units read
    // as ODDNAM, and the half unit left over becomes U+FFFD with a cut mark.
    rapidjson::Document odd = JsonOf(CaseNamed(cases, "resources-name-odd"), kPartResources);
    const rapidjson::Value& cut = odd["resources"]["entries"][0];
    EXPECT_STREQ(cut["Name"].GetString(), "ODDNAM\xEF\xBF\xBD");
    EXPECT_TRUE(cut["truncated"].GetBool());
}

TEST(VersionPart, BlocksInAnyOrderAndFaultsEndTheirLevel) {
    const std::vector<HostileResourceCase> cases = HostileResourceCases();
    // VarFileInfo placed before StringFileInfo is still read; block order does not matter.
    rapidjson::Document first = JsonOf(CaseNamed(cases, "version-varfileinfo-first"), kPartVersion);
    const rapidjson::Value& block = first["version_info"]["entries"][0];
    EXPECT_STREQ(FirstValue(block["StringFileInfo"][0]["strings"], "ProductName"), "Zweite");
    EXPECT_EQ(block["VarFileInfo"]["Translation"].Size(), 2u);
    // Both translation pairs survive, in file order, so the second pair is 0x409.
    EXPECT_EQ(block["VarFileInfo"]["Translation"][1][0].GetUint(), 0x409u);

    // wLength 0 and a wLength past the parent: the first string stays,
    // the table is marked, the block goes on.
    for (const char* name : {"version-wlength-zero", "version-wlength-past-parent"}) {
        // Both overrides hit the second String, B. A was read before the fault and stays, B is
        // dropped, and the table is marked truncated.
        rapidjson::Document document = JsonOf(CaseNamed(cases, name), kPartVersion);
        const rapidjson::Value& table = document["version_info"]["entries"][0]["StringFileInfo"][0];
        EXPECT_STREQ(FirstValue(table["strings"], "A"), "1") << name;
        EXPECT_EQ(FirstValue(table["strings"], "B"), nullptr) << name;
        EXPECT_TRUE(table["truncated"].GetBool()) << name;
    }
    // The key runs to its block's end and no further: no value is read
    // from the next block.
    rapidjson::Document keyRuns = JsonOf(CaseNamed(cases, "version-key-past-block"), kPartVersion);
    // wLength 12 leaves 6 bytes after the 6-byte header (wLength, wValueLength, wType). That is
    // three units of the key, giving "Lon", and no room for a value.
    const rapidjson::Value& strings = keyRuns["version_info"]["entries"][0]["StringFileInfo"][0]["strings"];
    ASSERT_EQ(strings.Size(), 1u);
    EXPECT_STREQ(strings[0]["key"].GetString(), "Lon");
    EXPECT_STREQ(strings[0]["value"].GetString(), "");
}

// Keys repeat, a value is not UTF-16, a key is another key plus "_hex", a
// key holds control bytes: every string stays, in file order, in both
// reports.
Bytes RepeatedKeysImage() {
    // Two CompanyName strings, a value that is a lone high surrogate, a key named like a hex
    // companion, and a key starting with a lone low surrogate.
    return ImageWithVersionBlock(EncodeVersionBlock(VersionInfoBlock(
        0x10000, 0, 0,
        {StringFileInfoBlock(u"040904B0", {{u"CompanyName", u"Good Corp"},
                                           {u"CompanyName", u"Evil Corp"},
                                           {u"K", std::u16string(1, char16_t(0xD800))},
                                           {u"K_hex", u"x"},
                                           {std::u16string(1, char16_t(0xDC00)) + u"T", u"y"}})})));
}

// Strings are kept as a list, so a repeated key or a key named K_hex cannot overwrite another
// entry.
TEST(VersionPart, RepeatedKeysAndBadUtf16KeepEveryStringInFileOrder) {
    rapidjson::Document document = JsonOf(RepeatedKeysImage(), kPartVersion);
    ASSERT_FALSE(document.HasParseError());
    const rapidjson::Value& strings = document["version_info"]["entries"][0]["StringFileInfo"][0]["strings"];
    ASSERT_TRUE(strings.IsArray());
    // What each string entry must hold: its key and value, and the raw hex only where the UTF-16
    // could not be read cleanly.
    struct Expected {
        const char* key;
        const char* keyHex;  // nullptr: no key_hex
        const char* value;
        const char* valueHex;
    } expected[] = {
        {"CompanyName", nullptr, "Good Corp", nullptr},
        {"CompanyName", nullptr, "Evil Corp", nullptr},
        {"K", nullptr, "\xEF\xBF\xBD", "00d8"},
        {"K_hex", nullptr, "x", nullptr},
        {"\xEF\xBF\xBDT", "00dc5400", "y", nullptr},
    };
    // Five strings in, five out: the duplicate CompanyName is not merged away.
    ASSERT_EQ(strings.Size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const rapidjson::Value& entry = strings[static_cast<rapidjson::SizeType>(i)];
        const Expected& e = expected[i];
        EXPECT_STREQ(entry["key"].GetString(), e.key) << i;
        EXPECT_STREQ(entry["value"].GetString(), e.value) << i;
        EXPECT_EQ(entry.HasMember("key_hex"), e.keyHex != nullptr) << i;
        if (e.keyHex) {
            EXPECT_STREQ(entry["key_hex"].GetString(), e.keyHex) << i;
        }
        // The lone D800 value is stored as the little-endian bytes 00 d8, so value_hex is "00d8".
        EXPECT_EQ(entry.HasMember("value_hex"), e.valueHex != nullptr) << i;
        if (e.valueHex) {
            EXPECT_STREQ(entry["value_hex"].GetString(), e.valueHex) << i;
        }
        // Two members always, plus one per hex companion, so no other member may appear on a
        // string entry.
        EXPECT_EQ(entry.MemberCount(), 2u + (e.keyHex != nullptr) + (e.valueHex != nullptr)) << i;
    }
    // The text shows the same strings, row by row in the same order.
    std::string text = ReportOf(RepeatedKeysImage(), kPartVersion);
    // The text report prints both CompanyName rows, with Good Corp before Evil Corp as in the
    // file.
    size_t good = text.find("CompanyName                    Good Corp");
    size_t evil = text.find("CompanyName                    Evil Corp");
    EXPECT_NE(good, std::string::npos) << text;
    EXPECT_NE(evil, std::string::npos) << text;
    EXPECT_LT(good, evil);
    // K_hex is printed as an ordinary key, not read as the companion of K.
    EXPECT_NE(text.find("K_hex                          x"), std::string::npos) << text;
}

// The manifest is 5000 lines of 14 bytes, 70000 bytes in all. Only the first 65536 bytes are kept,
// even though this cuts a line in the middle, and the entry is flagged truncated.
TEST(ManifestPart, LongTextIsCutAt64KiB) {
    rapidjson::Document document = JsonOf(CaseNamed(HostileResourceCases(), "manifest-long"), kPartManifest);
    const rapidjson::Value& manifest = document["manifests"]["entries"][0];
    EXPECT_EQ(manifest["text"].GetStringLength(), 65536u);
    EXPECT_TRUE(manifest["truncated"].GetBool());
}

}  // namespace
}  // namespace tabrix::testing
