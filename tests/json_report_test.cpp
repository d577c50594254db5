// The JSON report held against the text report of the same image, field by
// field: every value, name and remark the one shows, the other shows too.
// The text is read back by its columns (report_text_facts), the JSON by a
// JSON parser; neither side reuses the writers' tables.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "image/image_file.h"
#include "report/report_parts.h"
#include "tests/damaged_images.h"
#include "tests/pe_builder.h"
#include "tests/report_text_facts.h"
#include "tests/test_support.h"

namespace tabrix {
namespace {

using testing::Bytes;
using testing::PeBuilder;
using testing::TextFacts;
using testing::TextRow;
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

// The format's field name for a text label: the words joined; one label is
// cut short in the text.
std::string FieldName(const std::string& label) {
    std::string name;
    for (char c : label)
        if (c != ' ') name += c;
    return name == "AddressOfNameOrdinal" ? "AddressOfNameOrdinals" : name;
}

std::vector<std::string> Remarks(const Value& object, const char* key) {
    std::vector<std::string> lines;
    if (!object.HasMember("remarks") || !object["remarks"].HasMember(key)) return lines;
    for (const Value& line : object["remarks"][key].GetArray()) lines.push_back(line.GetString());
    return lines;
}

// Every numeric member of object against the text rows: the same fields,
// values and remarks. A field whose value has no remark entry may be left
// out of the text, which prints nothing for it.
void ExpectFieldsAgree(const std::vector<TextRow>& rows, const Value& object, const std::string& where) {
    std::map<std::string, const TextRow*> byName;
    for (const TextRow& row : rows) byName[FieldName(row.label)] = &row;
    size_t matched = 0;
    for (const auto& member : object.GetObject()) {
        if (!member.value.IsUint64()) continue;
        std::string key = member.name.GetString();
        std::vector<std::string> remarks = Remarks(object, key.c_str());
        auto found = byName.find(key);
        if (found == byName.end()) {
            bool omittable = key == "Subsystem" || key == "DllCharacteristics" || key == "Characteristics";
            EXPECT_TRUE(omittable && remarks.empty()) << where << ": " << key << " is not in the text";
            continue;
        }
        ++matched;
        uint64_t expected = member.value.GetUint64();
        if (key == "AddressOfEntryPoint") {
            // Shown at the preferred base: modulo 2^32 in the PE32 layout,
            // the one with BaseOfData, and modulo 2^64 in PE32+.
            expected += object["ImageBase"].GetUint64();
            if (object.HasMember("BaseOfData")) expected &= 0xFFFFFFFFu;
        }
        EXPECT_EQ(found->second->value, expected) << where << ": " << key;
        EXPECT_EQ(found->second->remarks, remarks) << where << ": " << key;
    }
    EXPECT_EQ(matched, rows.size()) << where << ": the text has fields the JSON lacks";
}

// Whether the document's table key is present: exactly when its data
// directory's VirtualAddress is not 0 (the document must then hold the
// optional header to say so); an absent one holds nothing else.
bool ExpectPresence(const Value& json, const char* key, int directory, const std::string& where) {
    const Value& table = json[key];
    bool present = table["present"].GetBool();
    if (json.HasMember("optional_header")) {
        uint32_t rva = json["optional_header"]["data_directories"][directory]["VirtualAddress"].GetUint();
        EXPECT_EQ(present, rva != 0) << where << ": " << key;
    }
    if (!present) {
        EXPECT_EQ(table.MemberCount(), 1u) << where << ": " << key;
    }
    return present;
}

void ExpectAgree(const TextFacts& text, const Value& json, const std::string& where) {
    const std::pair<const char*, const char*> kSections[] = {
        {"FILE INFORMATION", "file_information"}, {"DOS HEADER", "dos_header"},
        {"FILE HEADER", "file_header"},           {"OPTIONAL HEADER", "optional_header"},
        {"SECTION HEADER", "section_headers"},    {"EXPORT TABLE", "exports"},
        {"IMPORT TABLE", "imports"}};
    std::set<std::string> titles(text.titles.begin(), text.titles.end());
    for (const auto& [title, key] : kSections)
        EXPECT_EQ(titles.count(title) == 1, json.HasMember(key)) << where << ": " << title;

    if (json.HasMember("file_information")) {
        const Value& info = json["file_information"];
        EXPECT_EQ(text.fileName, RawName(info, "name")) << where;
        EXPECT_EQ(text.fileSize, info["size_text"].GetString()) << where;
        EXPECT_EQ(text.extension, RawName(info, "extension")) << where;
    }
    if (json.HasMember("dos_header")) {
        const Value& dos = json["dos_header"];
        ASSERT_EQ(text.dosHeader.size(), dos.MemberCount()) << where;
        size_t i = 0;
        for (const auto& member : dos.GetObject()) {
            std::vector<uint32_t> values;
            if (member.value.IsArray())
                for (const Value& word : member.value.GetArray()) values.push_back(word.GetUint());
            else
                values.push_back(member.value.GetUint());
            EXPECT_EQ(text.dosHeader[i++].values, values) << where << ": " << member.name.GetString();
        }
    }
    if (json.HasMember("file_header")) ExpectFieldsAgree(text.fileHeader, json["file_header"], where + " file header");
    if (json.HasMember("optional_header")) {
        const Value& optional = json["optional_header"];
        ExpectFieldsAgree(text.optionalHeader, optional, where + " optional header");
        const Value& directories = optional["data_directories"];
        ASSERT_EQ(text.dataDirectories.size(), directories.Size()) << where;
        // The format's names, whole, where the text has its own labels.
        static const char* const kDirectoryNames[] = {
            "Export Table", "Import Table", "Resource Table", "Exception Table", "Certificate Table",
            "Base Relocation Table", "Debug", "Architecture", "Global Ptr", "TLS Table", "Load Config Table",
            "Bound Import", "IAT", "Delay Import Descriptor", "CLR Runtime Header", "Reserved"};
        for (rapidjson::SizeType i = 0; i < directories.Size(); ++i) {
            EXPECT_STREQ(kDirectoryNames[i], directories[i]["name"].GetString()) << where;
            EXPECT_EQ(text.dataDirectories[i].value, directories[i]["VirtualAddress"].GetUint()) << where;
            EXPECT_EQ(text.dataDirectories[i].values.at(0), directories[i]["Size"].GetUint()) << where;
        }
    }
    if (json.HasMember("section_headers")) {
        const Value& sections = json["section_headers"];
        ASSERT_EQ(text.sectionHeaders.size(), sections.Size()) << where;
        for (rapidjson::SizeType i = 0; i < sections.Size(); ++i) {
            EXPECT_EQ(text.sectionHeaders[i].name, RawName(sections[i], "Name")) << where;
            ExpectFieldsAgree(text.sectionHeaders[i].rows, sections[i], where + " section " + std::to_string(i));
        }
    }
    // Without its directory (VirtualAddress 0) a table is only said to be
    // absent; the text still lists what the record holds.
    if (json.HasMember("exports") && ExpectPresence(json, "exports", 0, where)) {
        const Value& exports = json["exports"];
        ExpectFieldsAgree(text.exportDirectory, exports, where + " export directory");
        EXPECT_EQ(text.exportModuleName, RawName(exports, "module_name")) << where;
        // The text lists the three arrays side by side, row i from the
        // i-th entry of each; JSON gives the functions by slot and the
        // names with their real ordinals.
        const Value& functions = exports["functions"];
        const Value& names = exports["names"];
        uint64_t base = exports["Base"].GetUint64();
        ASSERT_EQ(text.exports.size(), functions.Size()) << where;
        ASSERT_EQ(exports["NumberOfNames"].GetUint64(), names.Size()) << where;
        for (rapidjson::SizeType i = 0; i < functions.Size(); ++i) {
            EXPECT_EQ(text.exports[i].rva, functions[i]["rva"].GetUint()) << where << " export " << i;
            EXPECT_EQ(base + i, functions[i]["ordinal"].GetUint64()) << where << " export " << i;
            if (i >= names.Size()) continue;
            EXPECT_EQ(text.exports[i].name, TrimRight(RawName(names[i], "name"))) << where << " export " << i;
            EXPECT_EQ(base + text.exports[i].ordinal, names[i]["ordinal"].GetUint64()) << where << " export " << i;
        }
    }
    if (json.HasMember("imports") && ExpectPresence(json, "imports", 1, where)) {
        uint32_t thunkSize = std::string(json["layout"].GetString()) == "pe32+" ? 8 : 4;
        const Value& descriptors = json["imports"]["descriptors"];
        ASSERT_EQ(text.imports.size(), descriptors.Size()) << where;
        for (rapidjson::SizeType i = 0; i < descriptors.Size(); ++i) {
            std::string block = where + " import " + std::to_string(i);
            ExpectFieldsAgree(text.imports[i].rows, descriptors[i], block);
            EXPECT_EQ(text.imports[i].moduleName, RawName(descriptors[i], "module_name")) << block;
            const Value& thunks = descriptors[i]["thunks"];
            ASSERT_EQ(text.imports[i].thunks.size(), thunks.Size()) << block;
            for (rapidjson::SizeType j = 0; j < thunks.Size(); ++j) {
                const testing::TextThunk& thunk = text.imports[i].thunks[j];
                EXPECT_EQ(thunk.slot, thunks[j]["slot"].GetUint()) << block;
                EXPECT_EQ(descriptors[i]["FirstThunk"].GetUint() + j * thunkSize, thunks[j]["iat_rva"].GetUint())
                    << block;
                EXPECT_EQ(!thunk.byOrdinal, thunks[j].HasMember("hint")) << block;
                EXPECT_EQ(thunk.byOrdinal, thunks[j].HasMember("ordinal")) << block;
                if (thunk.byOrdinal)
                    EXPECT_EQ(thunk.ordinal, thunks[j]["ordinal"].GetUint()) << block;
                else
                    EXPECT_EQ(thunk.name, TrimRight(RawName(thunks[j], "name"))) << block;
            }
        }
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
    ExpectAgree(testing::ReadTextFacts(text), document, where);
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

}  // namespace
}  // namespace tabrix
