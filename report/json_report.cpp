// The JSON document's frame and its header parts.
#include "report/json_report.h"

#include <string>

#include "report/remark_tables.h"
#include "platform/output_file.h"
#include "report/flag_names.h"
#include "report/header_fields.h"
#include "report/json_part_printer.h"
#include "report/json_parts.h"
#include "report/optional_parts.h"
#include "report/default_parts.h"

namespace tabrix {

namespace {

// The remark of each field that has one, under the field's name.
template <typename Header>
void WriteFieldRemarks(JsonWriter& json, std::span<const HeaderField<Header>> fields, const Header& header) {
    // Each remark is written as a one-element array, the same shape that WriteJsonFlagRemarks and
    // WriteSubsystemRemarks give their multi-line remarks.
    for (const HeaderField<Header>& field : fields) {
        // A field whose value has no remark returns an empty view and adds no member.
        std::string_view remark = field.RemarkFor(field.value(header));
        if (remark.empty()) continue;
        json.Key(field.key);
        json.StartArray();
        json.String(remark);
        json.EndArray();
    }
}

void WriteSubsystemRemarks(JsonWriter& json, uint32_t subsystem) {
    const RemarkEntry* entry = FindSubsystemRemark(subsystem);
    // An unknown subsystem, or one whose entry has no lines, adds no member.
    if (!entry || entry->lines.empty()) return;
    json.Key("Subsystem");
    json.StartArray();
    for (std::string_view line : entry->lines) json.String(line);
    json.EndArray();
}

// Under key_flags, the names of the flags set in value, in table order;
// bits without a name are left out (the number keeps them).
void WriteFlagNames(JsonWriter& json, std::string_view key, uint64_t value, std::span<const NamedValue> table) {
    // The array is written even when no flag applies, so key_flags is always present, possibly
    // empty.
    std::string flagsKey(key);
    flagsKey += "_flags";
    json.Key(flagsKey);
    json.StartArray();
    for (const NamedValue& entry : table)
        if (FlagApplies(entry, value)) json.String(entry.name);
    json.EndArray();
}

// Under key_name, the name of value, when it has one.
void WriteEnumName(JsonWriter& json, std::string_view key, uint64_t value, std::span<const NamedValue> table) {
    const NamedValue* entry = FindNamedValue(table, value);
    // An unnamed value writes nothing, not even the key.
    if (!entry) return;
    std::string nameKey(key);
    nameKey += "_name";
    json.Key(nameKey);
    json.String(entry->name);
}

}  // namespace

void WriteJsonFlagRemarks(JsonWriter& json, std::string_view key, const RemarkTable& table, uint32_t flags) {
    // The first pass only checks for lines, so entries with none never leave an empty array
    // behind.
    RemarkList entries = FlagRemarks(table, flags);
    bool anyLines = false;
    for (const RemarkEntry* entry : entries) anyLines = anyLines || !entry->lines.empty();
    if (!anyLines) return;
    json.Key(key);
    json.StartArray();
    for (const RemarkEntry* entry : entries) {
        for (std::string_view line : entry->lines) json.String(line);
    }
    json.EndArray();
}

// Only the base name and extension of the input path are written, each through Name so that
// non-UTF-8 bytes also get a key_hex copy.
void WriteJsonFileInformation(JsonWriter& json, const CImageFile& image) {
    InputPathParts parts = SplitInputPath(image.FileName());
    json.Key("file_information");
    json.StartObject();
    json.Name("name", parts.baseName);
    uint32_t size = 0;
    json.Key("size");
    // When the size cannot be read, size is null and size_text says unavailable, so both keys are
    // present either way.
    if (image.InputFileSize(size)) {
        json.Uint(size);
        json.Key("size_text");
        json.String(FormatFileSize(size));
    } else {
        json.Null();
        json.Key("size_text");
        json.String("unavailable");
    }
    json.Name("extension", parts.extension);
    json.EndObject();
}

void WriteJsonDosHeader(JsonWriter& json, const CImageFile& image) {
    json.Key("dos_header");
    json.StartObject();
    for (const DosHeaderField& field : kDosHeaderFields) {
        json.Key(field.key);
        // A one-word field is a plain number; a field of several words becomes an array of count
        // numbers.
        if (field.count == 1) {
            json.Uint(field.word(image.m_dosHeader, 0));
            continue;
        }
        json.StartArray();
        for (int i = 0; i < field.count; ++i) json.Uint(field.word(image.m_dosHeader, i));
        json.EndArray();
    }
    json.EndObject();
}

void WriteJsonFileHeader(JsonWriter& json, const CImageFile& image) {
    const IMAGE_FILE_HEADER& file = image.m_fileHeader;
    json.Key("file_header");
    json.StartObject();
    for (const HeaderField<IMAGE_FILE_HEADER>& field : kFileHeaderFields) {
        json.Key(field.key);
        json.Uint64(field.value(file));
        // Only Machine gets a Machine_name member beside its number.
        if (field.key == "Machine") WriteEnumName(json, field.key, file.Machine, kMachineNames);
    }
    // Characteristics is written after the table's fields, followed by Characteristics_flags with
    // its names.
    json.Field("Characteristics", file.Characteristics);
    WriteFlagNames(json, "Characteristics", file.Characteristics, kFileCharacteristicsNames);
    // The remarks object is always written, and is empty when no field or flag has a remark.
    json.Key("remarks");
    json.StartObject();
    WriteFieldRemarks(json, kFileHeaderFields, file);
    WriteJsonFlagRemarks(json, "Characteristics", FileCharacteristicsRemarks, file.Characteristics);
    json.EndObject();
    json.EndObject();
}

namespace {
// Works for either optional header layout. The lead and tail field lists come from the layout, so
// each layout writes only its own fields, with Subsystem and DllCharacteristics between them.
template <typename Optional>
void WriteJsonOptionalHeaderIn(JsonWriter& json, const Optional& optional,
                               const IMAGE_DATA_DIRECTORY (&directories)[IMAGE_NUMBEROF_DIRECTORY_ENTRIES]) {
    json.Key("optional_header");
    json.StartObject();
    WriteJsonFields(json, OptionalHeaderLeadFields<Optional>(), optional);
    json.Field("Subsystem", optional.Subsystem);
    WriteEnumName(json, "Subsystem", optional.Subsystem, kSubsystemNames);
    json.Field("DllCharacteristics", optional.DllCharacteristics);
    WriteFlagNames(json, "DllCharacteristics", optional.DllCharacteristics, kDllCharacteristicsNames);
    WriteJsonFields(json, OptionalHeaderTailFields<Optional>(), optional);

    // All sixteen, whatever NumberOfRvaAndSizes says.
    json.Key("data_directories");
    // Each directory is written as an object with its format name, address and size, in index
    // order.
    json.StartArray();
    for (int i = 0; i < IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++i) {
        json.StartObject();
        json.Key("name");
        json.String(DataDirectoryFormatName(i));
        json.Field("VirtualAddress", directories[i].VirtualAddress);
        json.Field("Size", directories[i].Size);
        json.EndObject();
    }
    json.EndArray();

    json.Key("remarks");
    json.StartObject();
    WriteFieldRemarks(json, OptionalHeaderLeadFields<Optional>(), optional);
    WriteSubsystemRemarks(json, optional.Subsystem);
    WriteJsonFlagRemarks(json, "DllCharacteristics", DllCharacteristicsRemarks, optional.DllCharacteristics);
    json.EndObject();
    json.EndObject();
}
}  // namespace

// The callback receives the header in the layout it was read in; the data directories are passed
// in beside it.
void WriteJsonOptionalHeader(JsonWriter& json, const CImageFile& image) {
    // In the layout the record was read in, as the text report does.
    image.VisitOptionalHeader(
        [&](const auto& optional) { WriteJsonOptionalHeaderIn(json, optional, image.DataDirectories()); });
}

void WriteJsonSectionHeaders(JsonWriter& json, const CImageFile& image) {
    json.Key("section_headers");
    json.StartArray();
    // NumberOfSections may claim more entries than the record holds. Each
    // entry may carry a long list of remarks: a small ceiling can end the
    // list, which the document's own truncated then says.
    for (int i = 0; i < image.HeldSectionCount() && json.RoomForEntry(); ++i) {
        const IMAGE_SECTION_HEADER& section = image.m_sectionHeaders[i];
        json.StartObject();
        // Section names come from the image, so they go through Name and get a Name_hex copy when
        // they are not UTF-8.
        json.Name("Name", SectionName(section));
        WriteJsonFields(json, kSectionHeaderFields, section);
        json.Field("Characteristics", section.Characteristics);
        WriteFlagNames(json, "Characteristics", section.Characteristics, kSectionCharacteristicsNames);
        json.Key("remarks");
        json.StartObject();
        WriteJsonFlagRemarks(json, "Characteristics", SectionCharacteristicsRemarks, section.Characteristics);
        json.EndObject();
        json.EndObject();
    }
    json.EndArray();
}

namespace {
// The default parts' own writers, until they print through the part printer.
void WriteJsonDefaultPart(JsonWriter& json, CImageFile& image, uint32_t bit) {
    // Bits outside the seven default parts write nothing.
    switch (bit) {
        case kPartFileInformation: return WriteJsonFileInformation(json, image);
        case kPartDosHeader: return WriteJsonDosHeader(json, image);
        case kPartFileHeader: return WriteJsonFileHeader(json, image);
        case kPartOptionalHeader: return WriteJsonOptionalHeader(json, image);
        case kPartSectionHeaders: return WriteJsonSectionHeaders(json, image);
        case kPartExportTable: return WriteJsonExports(json, image);
        case kPartImportTable: return WriteJsonImports(json, image);
        default: return;
    }
}
}  // namespace

void WriteJsonReport(CImageFile& image, ReportWriter& out, uint32_t parts) {
    JsonWriter json(out);
    json.StartObject();
    json.Field("format_version", kJsonFormatVersion);
    json.Name("file", image.FileName());
    json.Key("layout");
    json.String(image.LayoutName());
    JsonPartPrinter printer(json);
    // Parts are printed in the part table's order, not in bit order.
    for (const ReportPart& part : ReportPartTable()) {
        // A cut document ends with the table that reached the ceiling.
        if (json.Cut()) break;
        // A part that is not asked for, or has no print function, is skipped, including default
        // parts.
        if (!(parts & part.bit) || !part.print) continue;
        // Default parts go straight to the JsonWriter; the rest go through the part printer.
        if (part.bit & kDefaultParts)
            WriteJsonDefaultPart(json, image, part.bit);
        else
            part.print(printer, image);
    }
    // Only ever true, and only then present: a document of an input that
    // stayed as it was is the same as ever.
    if (image.InputChanged()) {
        json.Key("input_changed");
        json.Bool(true);
    }
    json.Key("truncated");
    // Written last, so it reflects any cut made by any part.
    json.Bool(json.Cut());
    json.EndObject();
    json.EndDocument();
}

// WriteReplacing drives the report writer for the file under the given ceiling; its status is
// returned unchanged.
ReportStatus WriteJsonReport(CImageFile& image, platform::ReplacingFile& file, uint32_t parts, uint64_t ceiling) {
    return WriteReplacing(file, ceiling, [&](ReportWriter& out) { WriteJsonReport(image, out, parts); });
}

// Opens the path as a ReplacingFile and hands it to the overload above.
ReportStatus WriteJsonReport(CImageFile& image, const char* outputPath, uint32_t parts, uint64_t ceiling) {
    platform::ReplacingFile file(outputPath);
    return WriteJsonReport(image, file, parts, ceiling);
}

// Has the same first two members as a report, so a reader can tell the two kinds of document apart
// by the error member alone.
void WriteJsonLoadError(ReportWriter& out, const char* file, std::string_view step, std::string_view message) {
    JsonWriter json(out);
    json.StartObject();
    json.Field("format_version", kJsonFormatVersion);
    json.Name("file", file);
    json.Key("error");
    json.StartObject();
    json.Key("step");
    json.String(step);
    json.Name("message", message);
    json.EndObject();
    json.EndObject();
    json.EndDocument();
}

}  // namespace tabrix
