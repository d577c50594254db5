// DOS HEADER and FILE HEADER parts.
#include "image/header_fields.h"
#include "image/image_file.h"
#include "report/header_fields.h"
#include "report/part_printer.h"
#include "report/remark_tables.h"

namespace tabrix {

// Fields with a count of one print as one row each. An array field appears in values as
// consecutive entries that share one field pointer, and those entries are gathered into a single
// row of hex words.
void PrintDosHeaderPart(PartPrinter& printer, CImageFile& image) {
    const IMAGE_DOS_HEADER& dos = image.m_dosHeader;
    std::vector<FieldValue> values = HeaderFieldValues(kDosHeaderFields, dos);
    for (size_t i = 0; i < values.size() && !printer.Stopped();) {
        const StructField& field = *values[i].field;
        if (field.count == 1) {
            PrintHeaderField(printer, values[i++], kDosHeaderLabels);
            continue;
        }
        // The reserved arrays, each on one row.
        uint16_t words[UINT8_MAX];
        size_t count = 0;
        // This loop takes every consecutive value of the same field and leaves i on the next
        // field, which is why the outer loop has no increment of its own.
        for (; i < values.size() && values[i].field == &field; ++i)
            words[count++] = static_cast<uint16_t>(values[i].value);
        printer.HexWords(field.name, std::span<const uint16_t>(words, count),
                         FieldLabelOf(kDosHeaderLabels, field.name));
    }
}

void PrintFileHeaderPart(PartPrinter& printer, CImageFile& image) {
    const IMAGE_FILE_HEADER& file = image.m_fileHeader;
    // Remarks the field rows raise are collected from here on and printed together by Remarks()
    // after the last field.
    printer.GatherRemarks();
    for (const FieldValue& field : HeaderFieldValues(kFileHeaderFields, file)) {
        std::string_view name = field.field->name;
        // Machine and Characteristics are decoded through their remark tables. Every other field
        // prints in the general way, with its label from kFileHeaderLabels.
        if (name == "Machine")
            printer.Enum(name, field.value, MachineRemarks);
        else if (name == "Characteristics")
            printer.Flags(name, field.value, FileCharacteristicsRemarks);
        else
            PrintHeaderField(printer, field, kFileHeaderLabels);
    }
    printer.Remarks();
}

}  // namespace tabrix
