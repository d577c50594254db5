// EXPORT TABLE part: the export directory's eleven fields and the module's
// name, then the functions in two views. The text shows one row per
// function slot with the i-th entries of the function, name and ordinal
// arrays side by side, as the report always has; JSON lists the function
// slots (with their real ordinals and forwarders) and the names (with the
// ordinals they name) apart, as the format defines them. Each printer
// takes its own view and ignores the other's (PartPrinter::Only).
#include "image/export_walk.h"
#include "image/header_fields.h"
#include "image/image_file.h"
#include "report/header_fields.h"
#include "report/part_printer.h"
#include "report/part_scopes.h"

namespace tabrix {

namespace {
constexpr Column kRowColumns[] = {
    {{}, "Relative Virtual Address", 39},
    {{}, "Function Name", 68},
    {{}, "Ordinal", 0},
};
constexpr Column kFunctionFields[] = {{"ordinal", {}, 0}, {"rva", {}, 0}, {"forwarder", {}, 0}};
constexpr Column kNameFields[] = {{"name", {}, 0}, {"ordinal", {}, 0}};

// The text's rows. The ceiling ends a listing a damaged count would make
// endless.
void PrintExportRows(PartPrinter& text, CImageFile& image) {
    TableScope table(text, {}, {}, kRowColumns);
    ExportRowWalk rows(image);
    for (uint32_t i = 0; i < rows.Count() && text.RoomForEntry(); ++i) {
        ExportRow row = rows.Next();
        const Cell cells[] = {Cell::Hex(row.functionRva), Cell::ImageText(row.name), Cell::Hex(row.ordinal)};
        text.Row(cells);
    }
}

// JSON's lists: a name's function is functions[name.ordinal - Base]. Row
// measures each entry against the ceiling itself, so the loops only look
// whether the printer stopped.
void PrintExportLists(PartPrinter& json, CImageFile& image) {
    {
        TableScope table(json, "functions", {}, kFunctionFields);
        ExportFunctionWalk functions(image);
        for (uint32_t i = 0; i < functions.Count() && !json.Stopped(); ++i) {
            ExportFunction function = functions.Next();
            const Cell cells[] = {Cell::Number(function.ordinal), Cell::Hex(function.rva),
                                  function.forwarded ? Cell::ImageText(function.forwarder) : Cell::Absent()};
            json.Row(cells);
        }
    }
    TableScope table(json, "names", {}, kNameFields);
    ExportNameWalk names(image);
    for (uint32_t i = 0; i < names.Count() && !json.Stopped(); ++i) {
        ExportName name = names.Next();
        const Cell cells[] = {Cell::ImageText(name.name), Cell::Number(name.ordinal)};
        json.Row(cells);
    }
}
}  // namespace

void PrintExportTablePart(PartPrinter& printer, CImageFile& image) {
    const IMAGE_EXPORT_DIRECTORY& directory = image.m_exportDirectory;
    bool present = image.DataDirectories()[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress != 0;
    printer.Present(present);
    // Without an export directory the record holds the file's first 40
    // bytes: the text lists them as they read, JSON says no more than that
    // the table is absent.
    PartPrinter& shown = present ? printer : printer.Only(View::Text);
    // A cut document still lists the names, empty, after the functions.
    shown.KeepShape();
    for (const FieldValue& field : HeaderFieldValues(kExportDirectoryFields, directory))
        PrintHeaderField(shown, field, kExportDirectoryLabels);

    char moduleName[kStringBufferSize];
    image.ReadStringAtRva(directory.Name, moduleName);
    shown.ImageText("module_name", moduleName, "Internal Name of the Module");

    PrintExportRows(shown.Only(View::Text), image);
    PrintExportLists(shown.Only(View::Json), image);
}

}  // namespace tabrix
