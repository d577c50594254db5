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

// The thunks of the descriptor in the record; false when the ceiling cut
// them.
bool WriteThunks(JsonWriter& json, CImageFile& image) {
    ThunkRows rows(image);
    ThunkRow row;
    json.Key("thunks");
    json.StartArray();
    bool whole = true;
    for (int j = 0; j < rows.Count(); ++j) {
        if (!json.RoomForEntry()) {
            whole = false;
            break;
        }
        rows.Read(j, row);
        json.StartObject();
        json.Field("slot", row.slot);
        if (row.byOrdinal) {
            json.Field("ordinal", row.ordinal);
        } else {
            json.Name("name", row.name);
        }
        json.EndObject();
    }
    json.EndArray();
    return whole;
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
    json.Key("functions");
    json.StartArray();
    bool whole = true;
    for (uint32_t i = 0; i < rows.Count(); ++i) {
        if (!json.RoomForEntry()) {
            whole = false;
            break;
        }
        rows.Next(row);
        json.StartObject();
        json.Field("rva", row.functionRva);
        json.Name("name", row.name);
        json.Field("ordinal", row.ordinal);
        json.EndObject();
    }
    json.EndArray();
    WriteTruncated(json, !whole);
    json.EndObject();
}

void WriteJsonImports(JsonWriter& json, CImageFile& image) {
    json.Key("imports");
    json.StartObject();
    json.Key("descriptors");
    json.StartArray();
    int count = image.CountImportDescriptors();
    bool whole = true;
    for (int i = 0; i < count; ++i) {
        if (!json.RoomForEntry()) {
            whole = false;
            break;
        }
        // A directory that ends before a counted descriptor ends the list
        // there, as it ends the text report's section.
        if (!image.ReadImportDescriptor(i)) break;
        WriteDescriptor(json, image);
        if (json.Cut()) {
            whole = false;
            break;
        }
    }
    json.EndArray();
    WriteTruncated(json, !whole);
    json.EndObject();
}

}  // namespace tabrix
