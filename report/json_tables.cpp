// The JSON report's export and import tables. Entries are written as the
// walks read them; at the ceiling the open tables are closed and marked
// truncated, so a cut document is still whole JSON.
#include "report/header_fields.h"
#include "report/json_sections.h"
#include "report/table_rows.h"

namespace tabrix {

namespace {

void WriteTruncated(JsonWriter& json, bool truncated) {
    json.Key("truncated");
    json.Bool(truncated);
}

// Lists the entries under key while they fit below the ceiling:
// writeEntry(i) for i from 0 while i < count, until it answers false (the
// table ends there). False when the ceiling cut the list.
template <typename Count, typename WriteEntry>
bool WriteEntries(JsonWriter& json, std::string_view key, Count count, WriteEntry writeEntry) {
    json.Key(key);
    json.StartArray();
    bool whole = true;
    for (Count i = 0; i < count; ++i) {
        if (!json.RoomForEntry()) {
            whole = false;
            break;
        }
        if (!writeEntry(i)) break;
        // An entry with a table of its own may have been cut inside it.
        if (json.Cut()) {
            whole = false;
            break;
        }
    }
    json.EndArray();
    return whole;
}

// The thunks of the descriptor in the record; false when the ceiling cut
// them.
bool WriteThunks(JsonWriter& json, CImageFile& image) {
    ThunkRows rows(image);
    ThunkRow row;
    return WriteEntries(json, "thunks", rows.Count(), [&](int j) {
        rows.Read(j, row);
        json.StartObject();
        json.Field("slot", row.slot);
        if (row.byOrdinal)
            json.Field("ordinal", row.ordinal);
        else
            json.Name("name", row.name);
        json.EndObject();
        return true;
    });
}

void WriteDescriptor(JsonWriter& json, CImageFile& image) {
    const IMAGE_IMPORT_DESCRIPTOR& descriptor = image.m_importDescriptor;
    json.StartObject();
    WriteJsonFields(json, kImportDescriptorFields, descriptor);
    json.Key("remarks");
    json.StartObject();
    for (const auto& field : kImportDescriptorFields) {
        json.Key(field.key);
        json.StartArray();
        json.String(field.RemarkFor(field.value(descriptor)));
        json.EndArray();
    }
    json.EndObject();

    char moduleName[kStringBufferSize];
    image.ReadStringAtRva(descriptor.Name, moduleName);
    json.Name("module_name", moduleName);
    bool whole = WriteThunks(json, image);
    WriteTruncated(json, !whole);
    json.EndObject();
}

}  // namespace

void WriteJsonExports(JsonWriter& json, const CImageFile& image) {
    // No test for an export directory, as in the text report: without one
    // the record holds the file's first 40 bytes, listed as they read.
    const IMAGE_EXPORT_DIRECTORY& directory = image.m_exportDirectory;
    json.Key("exports");
    json.StartObject();
    WriteJsonFields(json, kExportDirectoryFields, directory);
    char moduleName[kStringBufferSize];
    image.ReadStringAtRva(directory.Name, moduleName);
    json.Name("module_name", moduleName);

    ExportRows rows(image);
    ExportRow row;
    bool whole = WriteEntries(json, "functions", rows.Count(), [&](uint32_t) {
        rows.Next(row);
        json.StartObject();
        json.Field("rva", row.functionRva);
        json.Name("name", row.name);
        json.Field("ordinal", row.ordinal);
        json.EndObject();
        return true;
    });
    WriteTruncated(json, !whole);
    json.EndObject();
}

void WriteJsonImports(JsonWriter& json, CImageFile& image) {
    json.Key("imports");
    json.StartObject();
    bool whole = WriteEntries(json, "descriptors", image.CountImportDescriptors(), [&](int i) {
        // A directory that ends before a counted descriptor ends the list
        // there, as it ends the text report's section.
        if (!image.ReadImportDescriptor(i)) return false;
        WriteDescriptor(json, image);
        return true;
    });
    WriteTruncated(json, !whole);
    json.EndObject();
}

}  // namespace tabrix
