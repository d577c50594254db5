// The schema beside the code: one row per part (its -s name, JSON key and
// title), each held against docs/report.schema.json. A field the part's
// field table defines must be a property of the part's object in the
// schema, as wide as the widest layout's field; and every property the
// schema lists must be one the part prints, in its field table or in the
// documents of the built images below, so neither can drift from the other.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "image/coff_symbols.h"
#include "image/image_file.h"
#include "image/load_config.h"
#include "image/tls_directory.h"
#include "image/header_fields.h"
#include "report/part_table.h"
#include "tests/doc_example_images.h"
#include "tests/layout_part_images.h"
#include "tests/loader_images.h"
#include "tests/loader_rule_images.h"
#include "tests/provenance_images.h"
#include "tests/resource_images.h"
#include "tests/test_support.h"

namespace tabrix::testing {
namespace {

using Value = rapidjson::Value;
// A field's name and its width in bytes (0 where the table does not say),
// with kSigned added for a two's complement field.
using Fields = std::map<std::string, unsigned>;
constexpr unsigned kSigned = 0x100;

// A number's width where the table gives one; an array or a text has none.
void AddStructFields(Fields& fields, std::span<const StructField> table) {
    for (const StructField& field : table) {
        unsigned& width = fields[std::string(field.name)];
        if (field.count == 1 && field.kind != FieldKind::Text)
            width = std::max<unsigned>(width, field.size | (field.kind == FieldKind::Signed ? kSigned : 0));
    }
}

// The fields of the field tables given.
template <typename... Tables>
Fields KeysOf(const Tables&... tables) {
    Fields fields;
    (AddStructFields(fields, tables), ...);
    return fields;
}

// A loaded record of image, read in its own layout.
struct LoadedImage {
    explicit LoadedImage(const Bytes& bytes) {
        WriteBytes(path, bytes);
        image.SetFileName(path.c_str());
        image.SetLayoutChoice(LayoutChoice::Auto);
        EXPECT_TRUE(image.ReadDosHeader() && image.ReadSignature() && image.ReadFileHeader() &&
                    image.ReadOptionalHeader());
    }
    ScratchDir dir;
    std::string path = dir.Path("image.dll");
    CImageFile image;
};

// The fields of a structure held in two widths, from the record of an
// image in each layout.
Fields BothLayouts(std::span<const StructField> (*table)(const CImageFile&)) {
    LoadedImage pe32(BuildLoaderImage(ImageLayout::Pe32)), pe32Plus(BuildLoaderImage(ImageLayout::Pe32Plus));
    return KeysOf(table(pe32.image), table(pe32Plus.image));
}

struct PartRow {
    const char* name;   // as -s takes it
    const char* key;    // the document's key for it
    const char* title;  // the text report's banner
    // Where in the part's object the field table's fields stand: "" for the
    // object itself (or each element of a list), else a member holding a list.
    const char* fieldsAt;
    std::function<Fields()> fields;  // the field table's; none for a part without one
};

Fields NoTable() { return {}; }

const std::vector<PartRow>& PartRows() {
    static const std::vector<PartRow> rows = {
        {"info", "file_information", "FILE INFORMATION", "", NoTable},
        {"dos", "dos_header", "DOS HEADER", "", [] { return KeysOf(kDosHeaderFields); }},
        {"file", "file_header", "FILE HEADER", "", [] { return KeysOf(kFileHeaderFields); }},
        {"optional", "optional_header", "OPTIONAL HEADER", "",
         [] {
             return KeysOf(kOptionalHeader32Fields, kOptionalHeader64Fields);
         }},
        {"sections", "section_headers", "SECTION HEADER", "sections", [] { return KeysOf(kSectionHeaderFields); }},
        {"exports", "exports", "EXPORT TABLE", "", [] { return KeysOf(kExportDirectoryFields); }},
        {"imports", "imports", "IMPORT TABLE", "descriptors", [] { return KeysOf(kImportDescriptorFields); }},
        {"resources", "resources", "RESOURCES", "", NoTable},
        {"version", "version_info", "VERSION INFORMATION", "", NoTable},
        {"manifest", "manifests", "MANIFEST", "", NoTable},
        {"debug", "debug_directory", "DEBUG DIRECTORY", "", NoTable},
        {"rich", "rich_header", "RICH HEADER", "", NoTable},
        {"checksum", "checksum", "CHECKSUM", "", NoTable},
        {"certificates", "certificates", "CERTIFICATES", "", NoTable},
        {"clr", "clr_header", "CLR HEADER", "", NoTable},
        {"tls", "tls", "TLS DIRECTORY", "", [] { return BothLayouts(TlsDirectoryFields); }},
        {"loadconfig", "load_config", "LOAD CONFIGURATION", "", [] { return BothLayouts(LoadConfigFields); }},
        {"delayimports", "delay_imports", "DELAY IMPORT TABLE", "", NoTable},
        {"boundimports", "bound_imports", "BOUND IMPORT TABLE", "", NoTable},
        {"relocations", "relocations", "BASE RELOCATIONS", "", NoTable},
        {"exceptions", "exceptions", "EXCEPTION TABLE", "", NoTable},
        {"sectioninfo", "section_info", "SECTION INFORMATION", "", NoTable},
        {"symbols", "symbols", "COFF SYMBOL TABLE", "symbols", [] { return KeysOf(CoffSymbolFields()); }},
        {"overlay", "overlay", "OVERLAY", "", NoTable},
        {"hashes", "hashes", "HASHES", "", NoTable},
    };
    return rows;
}

// The images whose documents show what each part prints beyond its table.
const std::vector<std::pair<Bytes, LayoutChoice>>& BuiltImages() {
    static const std::vector<std::pair<Bytes, LayoutChoice>> images = [] {
        std::vector<std::pair<Bytes, LayoutChoice>> built = {
            {BuildSampleImage(), LayoutChoice::Pe32},
            {BuildPe32PlusSampleImage(), LayoutChoice::Auto},
            {ResolvedExportsImage(), LayoutChoice::Pe32},
            {AppendedOverlayImage(), LayoutChoice::Pe32},
            {ProvenanceImage(), LayoutChoice::Pe32},
            {ResourceSampleImage(), LayoutChoice::Pe32},
            {RelocatedBuilder().Build(), LayoutChoice::Pe32},
            {PdataBuilder(5).Build(), LayoutChoice::Auto},
        };
        for (const std::vector<CorpusFile>& files : {FuzzSeeds(), LoaderCheckImages(), LoaderRuleImages()})
            for (const CorpusFile& file : files) built.push_back({file.bytes, LayoutChoice::Auto});
        return built;
    }();
    return images;
}

// The schema node a "$ref" names, or node itself.
const Value& Resolved(const Value& node, const Value& schema) {
    if (!node.IsObject() || !node.HasMember("$ref")) return node;
    std::string ref = node["$ref"].GetString();  // "#/$defs/NAME"
    return Resolved(schema["$defs"][ref.substr(ref.rfind('/') + 1).c_str()], schema);
}

// The property names an object of this schema node may hold, through its
// references, its branches and, for a list, its elements.
void CollectProperties(const Value& node, const Value& schema, std::set<std::string>& names) {
    const Value& resolved = Resolved(node, schema);
    if (!resolved.IsObject()) return;
    if (resolved.HasMember("properties"))
        for (const auto& member : resolved["properties"].GetObject()) names.insert(member.name.GetString());
    for (const char* branches : {"allOf", "oneOf", "anyOf"})
        if (resolved.HasMember(branches))
            for (const Value& branch : resolved[branches].GetArray()) CollectProperties(branch, schema, names);
    if (resolved.HasMember("items")) CollectProperties(resolved["items"], schema, names);
}

// The schema node of property name where it is defined under node.
const Value* PropertyNode(const Value& node, const Value& schema, const std::string& name) {
    const Value& resolved = Resolved(node, schema);
    if (!resolved.IsObject()) return nullptr;
    if (resolved.HasMember("properties") && resolved["properties"].HasMember(name.c_str()))
        return &resolved["properties"][name.c_str()];
    for (const char* branches : {"allOf", "oneOf", "anyOf"})
        if (resolved.HasMember(branches))
            for (const Value& branch : resolved[branches].GetArray())
                if (const Value* found = PropertyNode(branch, schema, name)) return found;
    if (resolved.HasMember("items")) return PropertyNode(resolved["items"], schema, name);
    return nullptr;
}

// The keys of an object, or of each object in a list.
void CollectKeys(const Value& value, std::set<std::string>& keys) {
    if (value.IsArray())
        for (const Value& element : value.GetArray()) CollectKeys(element, keys);
    if (value.IsObject())
        for (const auto& member : value.GetObject()) keys.insert(member.name.GetString());
}

// Whether a part prints the property name: one of its keys, or a key's
// companion (its bytes beside a name that is not UTF-8, a hash refused or
// absent, a name that leads nowhere, a list cut short), or the cut mark any
// object carries at the ceiling, which only a document of 64 MiB shows.
bool Printed(const std::string& name, const std::set<std::string>& keys) {
    if (keys.count(name) || name == "truncated") return true;
    for (std::string_view companion : {"_hex", "_refused", "_absent", "_nowhere", "_truncated"})
        if (name.size() > companion.size() && name.ends_with(companion) &&
            keys.count(name.substr(0, name.size() - companion.size())))
            return true;
    return false;
}

// The fixed-width integer type a width calls for: u8 .. u64, or i8 .. i64
// for a signed field.
std::string IntegerTypeOf(unsigned width) {
    return ((width & kSigned) ? "i" : "u") + std::to_string((width & ~kSigned) * 8);
}

class SchemaFields : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string text = ReadText(TABRIX_SCHEMA_PATH);
        schema.Parse(text.c_str(), text.size());
        ASSERT_FALSE(schema.HasParseError());
    }
    static const Value& Report() { return schema["$defs"]["report"]; }
    static rapidjson::Document schema;
};
rapidjson::Document SchemaFields::schema;

// Every row names a part -s takes, whose text shows the title and whose
// document the key; and every part -s takes has a row, but signature: what
// it prints needs images osslsigncode signs, whose documents
// scripts/crosscheck_signature.py validates against the schema.
TEST_F(SchemaFields, EveryPartHasARowWithItsNameKeyAndTitle) {
    std::set<std::string> rows;
    for (const PartRow& row : PartRows()) rows.insert(row.name);
    for (const ReportPart& part : ReportPartTable())
        if (part.name != "signature") {
            EXPECT_TRUE(rows.count(std::string(part.name))) << part.name;
        }
    for (const PartRow& row : PartRows()) {
        const ReportPart* part = nullptr;
        for (const ReportPart& candidate : ReportPartTable())
            if (candidate.name == row.name) part = &candidate;
        ASSERT_NE(part, nullptr) << row.name;
        EXPECT_EQ(part->heading.key, row.key) << row.name;
        EXPECT_EQ(part->heading.title, row.title) << row.name;
        std::string text = ReportOf(BuildSampleImage(), part->bit);
        EXPECT_NE(text.find(Banner(row.title)), std::string::npos) << row.name;
        rapidjson::Document document;
        std::string json = ReportOf(BuildSampleImage(), part->bit, nullptr, "image.dll", ReportFormat::Json);
        document.Parse(json.c_str(), json.size());
        EXPECT_TRUE(document.HasMember(row.key)) << row.name;
        EXPECT_TRUE(Report()["properties"].HasMember(row.key)) << row.name;
    }
}

// Each field of a part's table is a property of its object in the schema,
// of the table's width where the table gives one.
TEST_F(SchemaFields, EveryTableFieldIsInTheSchema) {
    for (const PartRow& row : PartRows()) {
        const Value* part = PropertyNode(Report(), schema, row.key);
        ASSERT_NE(part, nullptr) << row.key;
        const Value* holder = *row.fieldsAt ? PropertyNode(*part, schema, row.fieldsAt) : part;
        ASSERT_NE(holder, nullptr) << row.key << "/" << row.fieldsAt;
        std::set<std::string> properties;
        CollectProperties(*holder, schema, properties);
        for (const auto& [name, width] : row.fields()) {
            EXPECT_TRUE(properties.count(name)) << row.name << ": " << name << " is not in the schema";
            if (!width || !properties.count(name)) continue;
            const Value* field = PropertyNode(*holder, schema, name);
            ASSERT_NE(field, nullptr);
            std::string ref = field->HasMember("$ref") ? (*field)["$ref"].GetString() : "";
            EXPECT_EQ(ref, "#/$defs/" + IntegerTypeOf(width)) << row.name << ": " << name;
        }
    }
}

// Each property the schema lists for a part is one the part prints: in its
// field table or in the document of one of the built images.
TEST_F(SchemaFields, EverySchemaPropertyIsPrinted) {
    uint32_t everyPart = 0;
    for (const ReportPart& part : ReportPartTable()) everyPart |= part.bit;
    std::map<std::string, std::set<std::string>> printed;  // by part key: the keys its objects held
    for (const auto& [image, layout] : BuiltImages()) {
        rapidjson::Document document;
        std::string json = ReportOf(image, everyPart, layout, nullptr, "image.dll", ReportFormat::Json);
        document.Parse(json.c_str(), json.size());
        if (document.HasParseError() || !document.IsObject()) continue;
        for (const PartRow& row : PartRows()) {
            if (!document.HasMember(row.key)) continue;
            CollectKeys(document[row.key], printed[row.key]);
            if (*row.fieldsAt && document[row.key].IsObject() && document[row.key].HasMember(row.fieldsAt))
                CollectKeys(document[row.key][row.fieldsAt], printed[std::string(row.key) + "/" + row.fieldsAt]);
        }
    }
    for (const PartRow& row : PartRows()) {
        const Value* part = PropertyNode(Report(), schema, row.key);
        ASSERT_NE(part, nullptr) << row.key;
        auto check = [&](const Value& node, const std::string& where) {
            std::set<std::string> properties, keys = printed[where];
            for (const auto& field : row.fields()) keys.insert(field.first);
            CollectProperties(node, schema, properties);
            for (const std::string& name : properties) {
                EXPECT_TRUE(Printed(name, keys))
                    << row.name << ": the schema lists " << where << "." << name << ", which no built image prints";
            }
        };
        check(*part, row.key);
        if (*row.fieldsAt) check(*PropertyNode(*part, schema, row.fieldsAt), std::string(row.key) + "/" + row.fieldsAt);
    }
}

}  // namespace
}  // namespace tabrix::testing
