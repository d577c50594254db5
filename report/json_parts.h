// The JSON writers of the seven default parts, called from the part
// table's order in json_report.cpp.
#pragma once

#include <cstdint>

#include "image/image_file.h"
#include "report/remark_tables.h"
#include "report/header_fields.h"
#include "report/json_writer.h"

namespace tabrix {

void WriteJsonFileInformation(JsonWriter& json, const CImageFile& image);
void WriteJsonDosHeader(JsonWriter& json, const CImageFile& image);
void WriteJsonFileHeader(JsonWriter& json, const CImageFile& image);
void WriteJsonOptionalHeader(JsonWriter& json, const CImageFile& image);
void WriteJsonSectionHeaders(JsonWriter& json, const CImageFile& image);
// The two tables; each stops at the ceiling with its open tables closed
// and marked truncated.
void WriteJsonExports(JsonWriter& json, const CImageFile& image);
void WriteJsonImports(JsonWriter& json, CImageFile& image);

// Every field of the table that the header's layout has, under its format
// name, as a number; 64 bits wide where PE32+ holds it so.
template <typename Header>
void WriteJsonFields(JsonWriter& json, std::span<const HeaderField<Header>> fields, const Header& header) {
    for (const HeaderField<Header>& field : fields) {
        if (!field.inLayout) continue;
        json.Key(field.key);
        json.Uint64(field.value(header));
    }
}

// Under key, the lines of every entry table yields for flags, in the order
// the text prints them; nothing when no entry applies.
void WriteJsonFlagRemarks(JsonWriter& json, std::string_view key, const RemarkTable& table, uint32_t flags);

}  // namespace tabrix
