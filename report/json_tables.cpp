// The JSON report's export and import tables. Entries are written as the
// walks read them; at the ceiling the open tables are closed and marked
// truncated, so a cut document is still whole JSON.
#include "image/export_walk.h"
#include "report/header_fields.h"
#include "report/json_parts.h"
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
    ThunkRows rows(image, /*readHints=*/true);
    ThunkRow row;
    return WriteEntries(json, "thunks", rows.Count(), [&](int j) {
        rows.Read(j, row);
        json.StartObject();
        json.Field("slot", row.slot);
        json.Field("iat_rva", row.iatRva);
        if (row.byOrdinal) {
            json.Field("ordinal", row.ordinal);
        } else {
            json.Field("hint", row.hint);
            json.Name("name", row.name);
        }
        json.EndObject();
        return true;
    });
}

// An export or import directory with VirtualAddress 0 is absent: the part
// says so and nothing else (the text report still lists what the record
// holds). False then.
bool WritePresence(JsonWriter& json, const CImageFile& image, int directory) {
    bool present = image.DataDirectories()[directory].VirtualAddress != 0;
    json.Key("present");
    json.Bool(present);
    return present;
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
    const IMAGE_EXPORT_DIRECTORY& directory = image.m_exportDirectory;
    json.Key("exports");
    json.StartObject();
    if (!WritePresence(json, image, IMAGE_DIRECTORY_ENTRY_EXPORT)) {
        json.EndObject();
        return;
    }
    WriteJsonFields(json, kExportDirectoryFields, directory);
    char moduleName[kStringBufferSize];
    image.ReadStringAtRva(directory.Name, moduleName);
    json.Name("module_name", moduleName);

    // The AddressOfFunctions array slot by slot: a name's function is
    // functions[name.ordinal - Base].
    ExportFunctionWalk functions(image);
    ExportFunction function;
    bool whole = WriteEntries(json, "functions", functions.Count(), [&](uint32_t) {
        functions.Next(function);
        json.StartObject();
        json.Key("ordinal");
        json.Uint64(function.ordinal);
        json.Field("rva", function.rva);
        if (function.forwarded) json.Name("forwarder", function.forwarder);
        json.EndObject();
        return true;
    });
    ExportNameWalk names(image);
    ExportName name;
    whole = WriteEntries(json, "names", names.Count(), [&](uint32_t) {
        names.Next(name);
        json.StartObject();
        json.Name("name", name.name);
        json.Key("ordinal");
        json.Uint64(name.ordinal);
        json.EndObject();
        return true;
    }) && whole;
    WriteTruncated(json, !whole);
    json.EndObject();
}

void WriteJsonImports(JsonWriter& json, CImageFile& image) {
    json.Key("imports");
    json.StartObject();
    if (!WritePresence(json, image, IMAGE_DIRECTORY_ENTRY_IMPORT)) {
        json.EndObject();
        return;
    }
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
