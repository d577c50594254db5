// EXPORT TABLE part: the export directory's eleven fields, the module's
// name, then one row per function with the i-th entries of the function,
// name and ordinal arrays side by side.
#include "image/image_file.h"
#include "report/header_fields.h"
#include "report/part_printer.h"
#include "report/table_rows.h"

namespace tabrix {

namespace {
constexpr Column kFunctionColumns[] = {
    {"rva", "Relative Virtual Address", 39},
    {"name", "Function Name", 68},
    {"ordinal", "Ordinal", 0},
};
}  // namespace

void PrintExportTablePart(PartPrinter& printer, CImageFile& image) {
    // No test for an export directory: without one the record holds the
    // file's first 40 bytes, and those are listed as they read.
    const IMAGE_EXPORT_DIRECTORY& directory = image.m_exportDirectory;
    printer.BeginPart("EXPORT TABLE", "exports");
    for (const auto& field : kExportDirectoryFields)
        printer.HexLabelled(field.key, field.label, field.value(directory));

    char moduleName[kStringBufferSize];
    image.ReadStringAtRva(directory.Name, moduleName);
    printer.ImageTextLabelled("module_name", "Internal Name of the Module", moduleName);

    // The ceiling ends a listing a damaged count would make endless.
    printer.BeginTable("functions", {}, kFunctionColumns);
    ExportRows rows(image);
    ExportRow row;
    for (uint32_t i = 0; i < rows.Count() && printer.RoomForEntry(); ++i) {
        rows.Next(row);
        const Cell cells[] = {Cell::Hex(row.functionRva), Cell::ImageText(row.name), Cell::Hex(row.ordinal)};
        printer.Row(cells);
    }
    printer.EndTable();
    printer.EndPart();
}

}  // namespace tabrix
