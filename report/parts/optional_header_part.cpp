// OPTIONAL HEADER part with the data-directory table.
#include "image/header_fields.h"
#include "image/image_file.h"
#include "report/header_fields.h"
#include "report/part_printer.h"
#include "report/part_scopes.h"
#include "report/remark_tables.h"

namespace tabrix {

namespace {

// The text's table of the data directories, in the columns of a field
// row: labels in the label column, the address in the value column, the
// size in the remark column.
constexpr Column kDirectoryColumns[] = {
    {{}, "Name", 39},
    {{}, "Virtual Address", 34},
    {{}, "Size", 0},
};
// JSON's object of each, under the format's names.
constexpr Column kDirectoryFields[] = {
    {"name", {}, 0},
    {"VirtualAddress", {}, 0},
    {"Size", {}, 0},
};

// AddressOfEntryPoint + ImageBase: the entry point's address at the
// preferred base. The sum is taken in ImageBase's width and wraps on
// purpose: modulo 2^32 in PE32, like every RVA sum in the record, and
// modulo 2^64 in PE32+.
template <typename Optional>
uint64_t EntryPointAddress(const Optional& optional) {
    decltype(optional.ImageBase) address = optional.AddressOfEntryPoint + optional.ImageBase;
    return address;
}

// The fields of either layout; they differ only where the layouts do (no
// BaseOfData in PE32+, 64-bit ImageBase and stack and heap sizes).
template <typename Optional>
void PrintOptionalHeaderFields(PartPrinter& printer, const Optional& optional) {
    for (const FieldValue& field : HeaderFieldValues(OptionalHeaderFields<Optional>(), optional)) {
        std::string_view name = field.field->name;
        if (name == "AddressOfEntryPoint") {
            // JSON gives the field, the text the address it makes.
            printer.Only(View::Json).Hex(name, field.value);
            printer.Only(View::Text).Hex(name, EntryPointAddress(optional), {},
                                         FieldLabelOf(kOptionalHeaderLabels, name));
        } else if (name == "Subsystem") {
            printer.Enum(name, field.value, SubsystemRemarks);
        } else if (name == "DllCharacteristics") {
            printer.Flags(name, field.value, DllCharacteristicsRemarks);
        } else {
            PrintHeaderField(printer, field, kOptionalHeaderLabels);
        }
    }
}

}  // namespace

void PrintOptionalHeaderPart(PartPrinter& printer, CImageFile& image) {
    // In the layout the record was read in: by default PE32 whatever Magic
    // says, and then only the Magic remark tells another kind apart.
    printer.GatherRemarks();
    image.VisitOptionalHeader([&](const auto& optional) { PrintOptionalHeaderFields(printer, optional); });

    // All sixteen, whatever NumberOfRvaAndSizes says. The two reports name
    // them apart, so each gets its own view: the text a table under the
    // report's own labels; JSON an object each under the format's names,
    // records of a fixed table that need no room of their own (BeginGroup
    // and Cells, not BeginItem and Row, which measure each entry).
    PartPrinter& text = printer.Only(View::Text);
    PartPrinter& json = printer.Only(View::Json);
    const auto& directories = image.DataDirectories();
    {
        TableScope table(text, {}, "IMAGE DATA DIRECTORY", kDirectoryColumns);
        ListScope list(json, "data_directories", {});
        for (int i = 0; i < IMAGE_NUMBEROF_DIRECTORY_ENTRIES && !printer.Stopped(); ++i) {
            Cell address = Cell::Hex(directories[i].VirtualAddress), size = Cell::Hex(directories[i].Size);
            const Cell row[] = {Cell::Text(DataDirectoryName(i)), address, size};
            text.Row(row);
            const Cell fields[] = {Cell::Text(DataDirectoryFormatName(i)), address, size};
            GroupScope group(json, {}, {});
            json.Cells(kDirectoryFields, fields);
        }
    }
    printer.Remarks();
}

}  // namespace tabrix
