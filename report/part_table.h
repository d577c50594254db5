// The parts of the report, listed once in report order: the seven default
// parts, then the optional ones. Each row holds everything about its part:
// the names -s selects it by, how the printers head it (its banner title,
// JSON key, text form and list), its bit in the parts mask and the walk
// that reads it once and prints it. Text and JSON both print through this
// table.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "image/image_file.h"
#include "report/part_printer.h"
#include "report/report_parts.h"

namespace tabrix {

struct ReportPart {
    std::string_view name;  // as -s takes it, beside the JSON key
    PartHeading heading;
    uint32_t bit;
    // Walks the part's structure once and prints it, inside the part the
    // report has opened from heading.
    void (*walk)(PartPrinter& printer, CImageFile& image);
};

// Every part, in report order.
std::span<const ReportPart> ReportPartTable();
// The optional parts alone, in report order.
std::span<const ReportPart> OptionalPartTable();

// The parts mask of every part, which -s full selects.
uint32_t FullReportMask();

// The part -s takes name for, its short name or its JSON key; nullptr for
// none.
const ReportPart* FindReportPart(std::string_view name);

// Prints each part chosen in parts, in report order, until the printer
// stops taking output.
void PrintReportParts(PartPrinter& printer, CImageFile& image, uint32_t parts);

}  // namespace tabrix
