// IMPORT TABLE part: one block per import descriptor with its five fields,
// the module's name and one entry per thunk.
#include "image/header_fields.h"
#include "image/image_file.h"
#include "report/header_fields.h"
#include "report/part_printer.h"
#include "report/part_scopes.h"
#include "report/table_rows.h"

namespace tabrix {

namespace {
// The text's row of a thunk: its slot, then its name or its ordinal.
constexpr Column kThunkColumns[] = {
    {{}, "Address of the Function", 39},
    {{}, "Importing Function Name", 66},
    {{}, "Ordinal(If Present)", 0},
};
// JSON's object of a thunk gives more: the slot's place in the import
// address table, and the hint before a name.
constexpr Column kThunkFields[] = {
    {"slot", {}, 0}, {"iat_rva", {}, 0}, {"ordinal", {}, 0}, {"hint", {}, 0}, {"name", {}, 0},
};

// The thunks of the descriptor the record holds: a name, or an ordinal.
// Both views are fed in one walk, each printer taking its own.
void PrintThunks(PartPrinter& printer, CImageFile& image) {
    PartPrinter& text = printer.Only(View::Text);
    PartPrinter& json = printer.Only(View::Json);
    TableScope shownRows(text, {}, {}, kThunkColumns);
    TableScope thunks(json, "thunks", {}, kThunkFields);
    // Only JSON shows the hints: the text does not pay for reading them.
    ThunkRows rows(image, /*readHints=*/!json.Stopped());
    ThunkRow row;
    // Row measures each entry against the ceiling itself.
    for (int j = 0; j < rows.Count() && !printer.Stopped(); ++j) {
        rows.Read(j, row);
        Cell name = row.byOrdinal ? Cell::Absent() : Cell::ImageText(row.name);
        Cell ordinal = row.byOrdinal ? Cell::Hex(row.ordinal) : Cell::Absent();
        const Cell shown[] = {Cell::Hex(row.slot), name, ordinal};
        text.Row(shown);
        const Cell fields[] = {Cell::Hex(row.slot), Cell::Hex(row.iatRva), ordinal,
                               row.byOrdinal ? Cell::Absent() : Cell::Number(row.hint), name};
        json.Row(fields);
    }
}

// The descriptors, each with its module's thunks; false when the
// directory ended before a counted descriptor, which ends the part there.
bool PrintDescriptors(PartPrinter& printer, CImageFile& image) {
    ListScope descriptors(printer, "descriptors", {});
    int count = image.CountImportDescriptors();
    // The ceiling ends a listing a damaged directory would make endless.
    for (int i = 0; i < count && printer.RoomForEntry(); ++i) {
        if (!image.ReadImportDescriptor(i)) return false;
        const IMAGE_IMPORT_DESCRIPTOR& descriptor = image.m_importDescriptor;
        ItemScope item(printer, {});
        printer.KeepShape();
        printer.GatherRemarks();
        for (const FieldValue& field : HeaderFieldValues(kImportDescriptorFields, descriptor))
            PrintHeaderField(printer, field, kImportDescriptorLabels);
        printer.Remarks();
        char moduleName[kStringBufferSize];
        image.ReadStringAtRva(descriptor.Name, moduleName);
        printer.ImageText("module_name", moduleName, "Name of importing Module");
        PrintThunks(printer, image);
    }
    return true;
}

}  // namespace

void PrintImportTablePart(PartPrinter& printer, CImageFile& image) {
    bool present = image.DataDirectories()[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress != 0;
    printer.Present(present);
    // Without an import directory the text lists what the record reads
    // all the same; JSON says no more than that the table is absent.
    PartPrinter& shown = present ? printer : printer.Only(View::Text);
    shown.KeepShape();
    if (!PrintDescriptors(shown, image)) shown.ShortOfCount();
}

}  // namespace tabrix
