// DOS HEADER and FILE HEADER parts.
#include "image/image_file.h"
#include "report/header_fields.h"
#include "report/part_printer.h"
#include "report/remark_tables.h"

namespace tabrix {

// Walks kDosHeaderFields in order and stops once the printer is stopped: a one-word field goes out
// as Hex, a reserved array as HexWords.
void PrintDosHeaderPart(PartPrinter& printer, CImageFile& image) {
    const IMAGE_DOS_HEADER& dos = image.m_dosHeader;
    for (const DosHeaderField& field : kDosHeaderFields) {
        if (printer.Stopped()) break;
        if (field.count == 1) {
            printer.Hex(field.key, field.word(dos, 0), {}, field.label);
            continue;
        }
        // The reserved arrays, e_res2 the longer with 10 words.
        uint16_t words[10];
        // At most 10 words are copied, which is the size of words, so a field counted longer would
        // show only its first 10.
        int count = field.count < 10 ? field.count : 10;
        for (int i = 0; i < count; ++i) words[i] = static_cast<uint16_t>(field.word(dos, i));
        printer.HexWords(field.key, field.label, std::span<const uint16_t>(words, static_cast<size_t>(count)));
    }
}

void PrintFileHeaderPart(PartPrinter& printer, CImageFile& image) {
    const IMAGE_FILE_HEADER& file = image.m_fileHeader;
    // Remarks from Machine, the table fields and Characteristics are gathered from here on and
    // written together by Remarks at the end, so these two calls must come before and after every
    // field.
    printer.GatherRemarks();
    printer.Enum("Machine", file.Machine, MachineRemarks);
    for (const auto& field : kFileHeaderFields) {
        uint64_t value = field.value(file);
        printer.Hex(field.key, value, field.RemarkFor(value), field.label);
    }
    printer.Flags("Characteristics", file.Characteristics, FileCharacteristicsRemarks);
    printer.Remarks();
}

}  // namespace tabrix
