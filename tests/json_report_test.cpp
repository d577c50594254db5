// The JSON report held against the text report of the same image. Both
// come from one walk per part, so they cannot list different fields: what
// is left to hold them together is that the same values reach both, and
// the export table, whose text rows and JSON lists are read by walks of
// their own (the text pairs the i-th entries of the three arrays, JSON
// reads the functions and the names apart).
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "report/report_parts.h"
#include "tests/damaged_images.h"
#include "tests/pe_builder.h"
#include "tests/test_support.h"

namespace tabrix {
namespace {

using testing::Bytes;
using testing::PeBuilder;
using Value = rapidjson::Value;

rapidjson::Document Parse(const std::string& json) {
    rapidjson::Document document;
    document.Parse(json.c_str(), json.size());
    EXPECT_FALSE(document.HasParseError()) << "offset " << document.GetErrorOffset();
    return document;
}

std::string HexDecoded(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    return bytes;
}

// A text from the image as its bytes: from key_hex when the document has
// it, else the string itself.
std::string RawName(const Value& object, const std::string& key) {
    std::string hexKey = key + "_hex";
    if (object.HasMember(hexKey.c_str())) return HexDecoded(object[hexKey.c_str()].GetString());
    return object[key.c_str()].GetString();
}

std::string TrimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// A row of the text's export table: the RVA, the name (which may be
// empty) and the ordinal, as the text shows them.
struct ExportLine {
    uint32_t rva = 0;
    std::string name;
    uint32_t ordinal = 0;
};

// The rows below the export table's dash rule, up to the next part.
std::vector<ExportLine> ExportLines(const std::string& text) {
    std::vector<ExportLine> rows;
    size_t at = text.find("EXPORT TABLE\r\n");
    if (at == std::string::npos) return rows;
    at = text.find("\r\n---", at);
    if (at == std::string::npos) return rows;
    std::istringstream lines(text.substr(text.find("\r\n", at + 2) + 2));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == '=') break;
        // The name starts at column 41; the ordinal is the last word, which
        // a name wider than its column pushes right.
        std::string rest = line.size() > 41 ? line.substr(41) : std::string();
        size_t ordinal = rest.rfind("0X");
        ExportLine row;
        row.rva = static_cast<uint32_t>(std::strtoul(line.c_str() + 2, nullptr, 16));
        if (ordinal != std::string::npos) {
            row.ordinal = static_cast<uint32_t>(std::strtoul(rest.c_str() + ordinal + 2, nullptr, 16));
            row.name = TrimRight(rest.substr(0, ordinal));
        }
        rows.push_back(row);
    }
    return rows;
}

bool Shows(const std::string& text, const std::string& value) { return text.find(value) != std::string::npos; }

void ExpectAgree(const std::string& text, const Value& json, const std::string& where) {
    const std::pair<const char*, const char*> kParts[] = {
        {"FILE INFORMATION", "file_information"}, {"DOS HEADER", "dos_header"},
        {"FILE HEADER", "file_header"},           {"OPTIONAL HEADER", "optional_header"},
        {"SECTION HEADER", "section_headers"},    {"EXPORT TABLE", "exports"},
        {"IMPORT TABLE", "imports"}};
    for (const auto& [title, key] : kParts)
        EXPECT_EQ(Shows(text, std::string(title) + "\r\n"), json.HasMember(key)) << where << ": " << title;

    // A handful of values each part gives.
    if (json.HasMember("file_information")) {
        const Value& info = json["file_information"];
        EXPECT_TRUE(Shows(text, ": " + RawName(info, "name") + "\r\n")) << where;
        EXPECT_TRUE(Shows(text, std::string(": ") + info["size_text"].GetString())) << where;
    }
    if (json.HasMember("section_headers")) {
        for (const Value& section : json["section_headers"]["sections"].GetArray())
            EXPECT_TRUE(Shows(text, "\"" + RawName(section, "Name") + "\"")) << where;
    }
    if (json.HasMember("imports") && json["imports"]["present"].GetBool()) {
        for (const Value& descriptor : json["imports"]["descriptors"].GetArray()) {
            EXPECT_TRUE(Shows(text, " = " + RawName(descriptor, "module_name") + "\r\n")) << where;
            for (const Value& thunk : descriptor["thunks"].GetArray()) {
                if (thunk.HasMember("name")) {
                    EXPECT_TRUE(Shows(text, RawName(thunk, "name"))) << where;
                }
            }
        }
    }
    // Without its directory (VirtualAddress 0) JSON only says the table is
    // absent; the text still lists what the record holds.
    if (!json.HasMember("exports") || !json["exports"]["present"].GetBool()) return;
    const Value& exports = json["exports"];
    EXPECT_TRUE(Shows(text, " = " + RawName(exports, "module_name") + "\r\n")) << where;
    const Value& functions = exports["functions"];
    const Value& names = exports["names"];
    uint64_t base = exports["Base"].GetUint64();
    std::vector<ExportLine> rows = ExportLines(text);
    ASSERT_EQ(rows.size(), functions.Size()) << where;
    for (rapidjson::SizeType i = 0; i < functions.Size(); ++i) {
        EXPECT_EQ(rows[i].rva, functions[i]["rva"].GetUint()) << where << " export " << i;
        EXPECT_EQ(base + i, functions[i]["ordinal"].GetUint64()) << where << " export " << i;
        if (i >= names.Size()) continue;
        EXPECT_EQ(rows[i].name, TrimRight(RawName(names[i], "name"))) << where << " export " << i;
        EXPECT_EQ(base + rows[i].ordinal, names[i]["ordinal"].GetUint64()) << where << " export " << i;
    }
}

// Both reports of image, written in dir.
void ExpectReportsAgree(const testing::ScratchDir& dir, const Bytes& image, uint32_t sections,
                        const std::string& where, LayoutChoice layout = LayoutChoice::Pe32,
                        const char* layoutRead = "pe32") {
    std::string input = dir.Path("image.dll"), textPath = dir.Path("image.txt"), jsonPath = dir.Path("image.json");
    testing::WriteBytes(input, image);
    std::remove(textPath.c_str());
    std::remove(jsonPath.c_str());
    RunResult textRun = RunReport(input.c_str(), textPath.c_str(), sections, ReportFormat::Text, layout);
    RunResult jsonRun = RunReport(input.c_str(), jsonPath.c_str(), sections, ReportFormat::Json, layout);
    EXPECT_EQ(testing::FileExists(textPath), testing::FileExists(jsonPath)) << where;
    if (textRun.status == RunStatus::Cut && jsonRun.status == RunStatus::Written) {
        // The text listed an export or import table read without its
        // directory until the ceiling; JSON says the table is absent.
        rapidjson::Document document = Parse(testing::ReadText(jsonPath));
        EXPECT_TRUE(!document["exports"]["present"].GetBool() || !document["imports"]["present"].GetBool())
            << where;
        return;
    }
    ASSERT_EQ(textRun.status, jsonRun.status) << where;
    if (textRun.status != RunStatus::Written) return;
    std::string text = testing::ReadText(textPath);
    rapidjson::Document document = Parse(testing::ReadText(jsonPath));
    ASSERT_TRUE(document.IsObject()) << where;
    EXPECT_STREQ(document["layout"].GetString(), layoutRead) << where;
    EXPECT_FALSE(document["truncated"].GetBool()) << where;
    ExpectAgree(text, document, where);
}

// Images that reach every remark and every kind of row.
std::vector<std::pair<std::string, Bytes>> VariedImages() {
    std::vector<std::pair<std::string, Bytes>> images;
    images.push_back({"sample", testing::BuildSampleImage()});
    struct Headers {
        const char* name;
        uint16_t machine, characteristics, magic, subsystem, dllCharacteristics;
        uint32_t sectionCharacteristics;
    };
    const Headers headers[] = {
        {"x64 flags", 0x8664, 0x8080, 0x20B, 3, 0x8140, 0xC0300040},
        {"itanium, unknown subsystem", 0x200, 0x0040, 0x107, 4, 0x0080, 0x00000000},
        {"unknown machine and magic", 0x1C0, 0x0000, 0x0000, 0, 0x4000, 0x02000000},
        {"all flags", 0x14C, 0xFFFF, 0x10B, 16, 0xFFFF, 0xFFFFFFFF},
    };
    for (const Headers& h : headers) {
        PeBuilder builder = testing::SampleBuilder();
        builder.fileHeader.Machine = h.machine;
        builder.fileHeader.Characteristics = h.characteristics;
        builder.optional.Magic = h.magic;
        builder.optional.Subsystem = h.subsystem;
        builder.optional.DllCharacteristics = h.dllCharacteristics;
        builder.optional.AddressOfEntryPoint = 0xFFFFF000u;  // the shown address wraps
        builder.sections[0].characteristics = h.sectionCharacteristics;
        images.push_back({h.name, builder.Build()});
    }
    // Bound imports, forwarder chains, OriginalFirstThunk 0, names that are
    // not UTF-8 and names wider than their columns.
    PeBuilder builder;
    builder.AddSection("\xE9t\xE9\xFF\x80", 0x1000, 0x60000020).data.assign(0x30, 0xC3);
    builder.AddSection(".rdata", 0x2000, 0x40000040);
    builder.AddExports(0x2000, "m\xF6" "dule.dll",
                       {{std::string(90, 'L'), 0x1010}, {"Bad\xC0\xAF", 0x1020}, {"\xF0\x9F\x98\x80", 0x1030}});
    builder.AddSection(".idata", 0x3000, 0xC0000040);
    builder.AddImports(0x3000, {{"KERNEL32.dll", {{std::string(80, 'N')}, {"\xED\xA0\x80"}}},
                                {"WS2_32.dll", {{"", 0x17}, {"", 0xFFFF}}}});
    Bytes unusual = builder.Build();
    uint32_t descriptor = testing::U32At(unusual, testing::OptionalHeaderOffset(unusual, 104));
    size_t at = 0x800 + (descriptor - 0x3000);  // .idata's raw data follows .text's and .rdata's
    testing::SetU32(unusual, at + 4, 0xFFFFFFFFu);        // TimeDateStamp: bound
    testing::SetU32(unusual, at + 8, 0xFFFFFFFFu);        // ForwarderChain
    testing::SetU32(unusual, at + 20 + 4, 0x12345678u);   // an old-style bound stamp
    testing::SetU32(unusual, at + 20, 0);                 // OriginalFirstThunk 0
    images.push_back({"unusual", unusual});
    return images;
}

TEST(JsonReport, AgreesWithTheTextReportFieldByField) {
    testing::ScratchDir dir;
    for (const auto& [name, image] : VariedImages()) ExpectReportsAgree(dir, image, kDefaultParts, name);
}

TEST(JsonReport, HoldsOnlyTheChosenSections) {
    testing::ScratchDir dir;
    Bytes image = testing::BuildSampleImage();
    for (uint32_t sections : {0u, 0x40u, 0x01u, 0x02u, 0x04u, 0x08u, 0x10u, 0x20u, 0x30u, 0x4Fu})
        ExpectReportsAgree(dir, image, sections, "sections " + std::to_string(sections));
}

TEST(JsonReport, AgreesWithTheTextReportOverTheDamagedCorpus) {
    testing::ScratchDir dir;
    for (const testing::CorpusFile& file : testing::DamagedCorpus()) {
        // Reports cut at the ceiling are held apart, in the cut tests.
        if (file.name == "endless-exports.dll" || file.name == "endless-export-names.dll") continue;
        ExpectReportsAgree(dir, file.bytes, kDefaultParts, file.name);
    }
}

// Read with --layout auto: the PE32+ sample and the damaged PE32+ images.
// The JSON names the layout read, and a PE32+ optional header has no
// BaseOfData and 64-bit ImageBase and stack and heap sizes.
TEST(JsonReport, AgreesWithTheTextReportInThePe32PlusReading) {
    testing::ScratchDir dir;
    ExpectReportsAgree(dir, testing::BuildPe32PlusSampleImage(), kDefaultParts, "pe32+ sample", LayoutChoice::Auto,
                       "pe32+");
    for (const testing::Pe32PlusCase& c : testing::DamagedPe32PlusCases()) {
        bool pe32Plus = c.name.rfind("pe32plus-", 0) == 0;
        ExpectReportsAgree(dir, c.bytes, kDefaultParts, c.name, LayoutChoice::Auto, pe32Plus ? "pe32+" : "pe32");
    }
}

// A function whose RVA lies inside the export directory is a forwarder:
// from the directory's first byte up to its last, and neither the byte
// before nor the first byte past its end.
TEST(JsonReport, AForwarderLiesFromTheExportDirectoryStartToItsLastByte) {
    constexpr uint32_t kStart = 0x2000, kSize = 0x60;
    PeBuilder builder;
    builder.AddSection(".text", 0x1000, 0x60000020).data.assign(0x1000, 0xC3);
    builder.AddSection(".edata", kStart, 0x40000040).data.assign(0x200, 0);
    builder.AddExports(kStart, "edges.dll",
                       {{"Before", kStart - 1}, {"Start", kStart}, {"Last", kStart + kSize - 1}, {"End", kStart + kSize}});
    builder.DataDirectories()[IMAGE_DIRECTORY_ENTRY_EXPORT] = {kStart, kSize};
    rapidjson::Document document =
        Parse(testing::ReportOf(builder.Build(), kPartExportTable, nullptr, "image.dll", ReportFormat::Json));
    const Value& functions = document["exports"]["functions"];
    ASSERT_EQ(functions.Size(), 4u);
    const struct {
        uint32_t rva;
        bool forwarder;
    } expected[] = {{kStart - 1, false}, {kStart, true}, {kStart + kSize - 1, true}, {kStart + kSize, false}};
    for (rapidjson::SizeType i = 0; i < 4; ++i) {
        EXPECT_EQ(functions[i]["rva"].GetUint(), expected[i].rva) << i;
        EXPECT_EQ(functions[i].HasMember("forwarder"), expected[i].forwarder) << "RVA 0x" << std::hex << expected[i].rva;
    }
}

}  // namespace
}  // namespace tabrix
