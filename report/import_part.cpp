// IMPORT TABLE part: one block per import descriptor with its five fields,
// the module's name and one row per thunk.
#include "image/image_file.h"
#include "report/header_fields.h"
#include "report/part_printer.h"
#include "report/table_rows.h"

namespace tabrix {

namespace {
constexpr Column kThunkColumns[] = {
    {"slot", "Address of the Function", 39},
    {"name", "Importing Function Name", 66},
    {"ordinal", "Ordinal(If Present)", 0},
};

// The thunks of the descriptor the record holds: a name, or an ordinal.
void PrintThunks(PartPrinter& printer, CImageFile& image) {
    printer.BeginTable("thunks", {}, kThunkColumns);
    ThunkRows rows(image);
    ThunkRow row;
    for (int j = 0; j < rows.Count() && printer.RoomForEntry(); ++j) {
        rows.Read(j, row);
        const Cell cells[] = {Cell::Hex(row.slot), row.byOrdinal ? Cell::Absent() : Cell::ImageText(row.name),
                              row.byOrdinal ? Cell::Hex(row.ordinal) : Cell::Absent()};
        printer.Row(cells);
    }
    printer.EndTable();
}
}  // namespace

void PrintImportTablePart(PartPrinter& printer, CImageFile& image) {
    printer.BeginPart("IMPORT TABLE", "imports");
    printer.BeginList("descriptors", {});
    int count = image.CountImportDescriptors();
    bool directoryEnded = false;
    // The ceiling ends a listing a damaged directory would make endless.
    for (int i = 0; i < count && printer.RoomForEntry(); ++i) {
        // A directory that ends before a counted descriptor ends the part
        // there.
        if (!image.ReadImportDescriptor(i)) {
            directoryEnded = true;
            break;
        }
        const IMAGE_IMPORT_DESCRIPTOR& descriptor = image.m_importDescriptor;
        printer.BeginItem({});
        for (const auto& field : kImportDescriptorFields) {
            uint64_t value = field.value(descriptor);
            printer.HexLabelled(field.key, field.label, value, field.RemarkFor(value));
        }
        char moduleName[kStringBufferSize];
        image.ReadStringAtRva(descriptor.Name, moduleName);
        printer.ImageTextLabelled("module_name", "Name of importing Module", moduleName);
        PrintThunks(printer, image);
        printer.EndItem();
    }
    printer.EndList();
    if (directoryEnded)
        printer.EndPartShortOfCount();
    else
        printer.EndPart();
}

}  // namespace tabrix
