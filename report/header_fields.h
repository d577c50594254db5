// The text's own words for the header fields, and the remarks it shows
// beside their values. The fields themselves, their order and widths, are
// the tables of image/header_fields.h; the walks go over those, so the text
// and JSON cannot list different fields or values. A field without an
// entry here shows under its own name, without a remark.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "image/struct_fields.h"

namespace tabrix {

class PartPrinter;

struct FieldLabel {
    std::string_view name;   // the field's name in its table
    std::string_view label;  // the words the text shows
    // The remark the text shows beside the value; "" for none.
    std::string_view (*remark)(uint64_t value) = nullptr;
};

extern const std::span<const FieldLabel> kDosHeaderLabels;
extern const std::span<const FieldLabel> kFileHeaderLabels;
extern const std::span<const FieldLabel> kOptionalHeaderLabels;
extern const std::span<const FieldLabel> kSectionHeaderLabels;
extern const std::span<const FieldLabel> kExportDirectoryLabels;
extern const std::span<const FieldLabel> kImportDescriptorLabels;

// The words the text shows for the field called name: its label, or the
// name itself.
std::string_view FieldLabelOf(std::span<const FieldLabel> labels, std::string_view name);

// A header field as Hex: the value under the field's name, with the label
// and the remark labels give it.
void PrintHeaderField(PartPrinter& printer, const FieldValue& field, std::span<const FieldLabel> labels);

}  // namespace tabrix
