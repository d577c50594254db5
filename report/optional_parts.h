// The parts of the report, listed once in report order: the seven default
// parts, then the optional ones. Each entry gives the name -s selects it
// by, its bit in the parts mask and the function that walks it once and
// prints it. Text and JSON both print through this table.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "image/image_file.h"
#include "report/part_printer.h"
#include "report/report_parts.h"

namespace tabrix {

struct ReportPart {
    std::string_view name;  // as -s takes it
    uint32_t bit;
    // Walks the part's structure once and prints it; nullptr for a part
    // not yet built, which -s does not offer.
    void (*print)(PartPrinter& printer, CImageFile& image);
};

// Every part, in report order.
std::span<const ReportPart> ReportPartTable();
// The optional parts alone, in report order.
std::span<const ReportPart> OptionalPartTable();

// The parts mask of every part -s full selects: the seven default parts
// and every optional part that is built.
uint32_t FullReportMask();

// Prints each part chosen in parts, in report order, until the printer
// stops taking output.
void PrintReportParts(PartPrinter& printer, CImageFile& image, uint32_t parts);

}  // namespace tabrix
