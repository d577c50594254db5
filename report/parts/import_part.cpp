// IMPORT TABLE part: one block per import descriptor with its five fields,
// the module's name and one entry per thunk.
#include "image/header_fields.h"
#include "image/image_file.h"
#include "image/import_walk.h"
#include "report/header_fields.h"
#include "report/part_printer.h"
#include "report/part_scopes.h"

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

// The thunks of one descriptor: a name, or an ordinal. Both views are fed
// in one walk, each printer taking its own.
void PrintThunks(PartPrinter& printer, const CImageFile& image, const IMAGE_IMPORT_DESCRIPTOR& descriptor) {
    PartPrinter& text = printer.Only(View::Text);
    PartPrinter& json = printer.Only(View::Json);
    TableScope shownRows(text, {}, {}, kThunkColumns);
    TableScope thunks(json, "thunks", {}, kThunkFields);
    // Only JSON shows the hints: the text does not pay for reading them.
    ImportThunkWalk walk(image, descriptor, /*readHints=*/!json.Stopped());
    // Row measures each entry against the ceiling itself.
    for (int j = 0; j < walk.Count() && !printer.Stopped(); ++j) {
        ImportThunk row = walk.Next();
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
bool PrintDescriptors(PartPrinter& printer, const CImageFile& image) {
    ListScope descriptors(printer, "descriptors", {});
    ImportDescriptorWalk walk(image);
    int count = walk.Count();
    // The ceiling ends a listing a damaged directory would make endless.
    for (int i = 0; i < count && printer.RoomForEntry(); ++i) {
        if (!walk.Read(i)) return false;
        const IMAGE_IMPORT_DESCRIPTOR& descriptor = walk.Descriptor();
        ItemScope item(printer, {});
        printer.KeepShape();
        printer.GatherRemarks();
        for (const FieldValue& field : HeaderFieldValues(kImportDescriptorFields, descriptor))
            PrintHeaderField(printer, field, kImportDescriptorLabels);
        printer.Remarks();
        char moduleName[kStringBufferSize];
        image.ReadStringAtRva(descriptor.Name, moduleName);
        printer.ImageText("module_name", moduleName, "Name of importing Module");
        PrintThunks(printer, image, descriptor);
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
