// OPTIONAL HEADER part with the data-directory table.
#include "image/image_file.h"
#include "report/header_fields.h"
#include "report/part_printer.h"
#include "report/remark_tables.h"

namespace tabrix {

namespace {

// The columns of a field row: names in the label column, the address in
// the value column, the size in the remark column.
constexpr Column kDirectoryColumns[] = {
    {"name", "Name", 39},
    {"VirtualAddress", "Virtual Address", 34},
    {"Size", "Size", 0},
};

// The fields of either layout; they differ only where the layouts do (no
// BaseOfData in PE32+, 64-bit ImageBase and stack and heap sizes).
template <typename Optional>
void PrintOptionalHeaderFields(PartPrinter& printer, const Optional& optional) {
    for (const auto& field : OptionalHeaderLeadFields<Optional>()) {
        if (!field.inLayout) continue;
        uint64_t value = field.value(optional);
        if (field.shown)
            printer.HexAddress(field.key, field.label, value, field.shown(optional));
        else
            printer.HexLabelled(field.key, field.label, value, field.RemarkFor(value));
    }
    printer.RemarkEnum("Subsystem", "Subsystem", optional.Subsystem, SubsystemRemarks);
    printer.RemarkFlags("DllCharacteristics", "DllCharacteristics", optional.DllCharacteristics,
                        DllCharacteristicsRemarks);
    for (const auto& field : OptionalHeaderTailFields<Optional>())
        printer.HexLabelled(field.key, field.label, field.value(optional));
}

}  // namespace

void PrintOptionalHeaderPart(PartPrinter& printer, CImageFile& image) {
    // In the layout the record was read in: by default PE32 whatever Magic
    // says, and then only the Magic remark tells another kind apart.
    printer.BeginPart("OPTIONAL HEADER", "optional_header");
    image.VisitOptionalHeader([&](const auto& optional) { PrintOptionalHeaderFields(printer, optional); });

    // All sixteen, whatever NumberOfRvaAndSizes says.
    const auto& directories = image.DataDirectories();
    printer.BeginTable("data_directories", "IMAGE DATA DIRECTORY", kDirectoryColumns);
    for (int i = 0; i < IMAGE_NUMBEROF_DIRECTORY_ENTRIES && !printer.Stopped(); ++i) {
        const Cell cells[] = {Cell::Text(DataDirectoryName(i)), Cell::Hex(directories[i].VirtualAddress),
                              Cell::Hex(directories[i].Size)};
        printer.Row(cells);
    }
    printer.EndTable();
    printer.EndPart();
}

}  // namespace tabrix
