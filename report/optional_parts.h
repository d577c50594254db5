// The optional parts of the report, listed once in report order: the name
// -s selects each by, its bit in the sections mask and the function that
// walks it and prints it. Text and JSON both print through this table.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "image/image_file.h"
#include "report/part_printer.h"

namespace tabrix {

struct OptionalPart {
    std::string_view name;  // as -s takes it
    uint32_t bit;
    // Walks the part's structure once and prints it; nullptr for a part
    // not yet built, which -s does not offer.
    void (*print)(PartPrinter& printer, CImageFile& image);
};

// Every optional part, in report order.
std::span<const OptionalPart> OptionalPartTable();

// The sections mask of every part -s full selects: the seven default
// parts and every optional part that is built.
uint32_t FullReportMask();

// Prints each optional part chosen in sections, in report order, until
// the printer stops taking output.
void PrintOptionalParts(PartPrinter& printer, CImageFile& image, uint32_t sections);

}  // namespace tabrix
