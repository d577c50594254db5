// SECTION INFORMATION part: for each section header, in table order, its
// full name, the entropy and chi-squared value of its raw data and where
// that raw data shares bytes with another section's or with the headers.
#include <string>

#include "image/section_info.h"
#include "report/loader_remarks.h"
#include "report/part_printer.h"
#include "report/part_scopes.h"
#include "report/text/text_columns.h"

namespace tabrix {

namespace {
constexpr int kEntropyDecimals = 4;
constexpr int kChiSquaredDecimals = 2;

// An empty name is shown as such in the text; JSON keeps the empty string.
// The text labels it label, JSON keys it key: the resolved name is "name"
// in the text and full_name in JSON, apart from the format's Name.
void PrintSectionName(PartPrinter& printer, std::string_view key, std::string_view label, std::string_view name) {
    PartPrinter& text = printer.Only(View::Text);
    if (name.empty())
        text.Text(label, kNoSectionName);
    else
        text.ImageText(label, name);
    printer.Only(View::Json).ImageText(key, name);
}

void PrintName(PartPrinter& printer, const SectionInfo& info) {
    PrintSectionName(printer, "Name", "Name", info.storedName);
    PrintSectionName(printer, "full_name", "name", info.name);
    if (info.nameSource == SectionNameSource::Stored) return;
    if (info.nameSource != SectionNameSource::NoStringTable) printer.Hex("name_offset", info.nameOffset);
    switch (info.nameSource) {
        case SectionNameSource::NoStringTable:
            printer.Note("PointerToSymbolTable is 0: there is no string table to resolve the name in.");
            break;
        case SectionNameSource::PastFile: printer.Truncated("the name's string lies past the end of the file"); break;
        case SectionNameSource::NoTerminator:
            printer.Truncated("the name has no NUL before the end of the file or within " +
                              std::to_string(kMaxLongNameSize) + " bytes");
            break;
        default: break;
    }
}
}  // namespace

void PrintSectionInfoPart(PartPrinter& printer, CImageFile& image) {
    std::vector<SectionInfo> sections = ReadSectionInfo(image);
    if (sections.empty()) printer.Note("No section headers.");
    for (size_t i = 0; i < sections.size() && printer.RoomForEntry(); ++i) {
        const SectionInfo& info = sections[i];
        ItemScope item(printer, "Section " + std::to_string(i + 1));
        PrintName(printer, info);
        printer.Hex("PointerToRawData", info.PointerToRawData);
        printer.Number("SizeOfRawData", info.SizeOfRawData);
        printer.Number("bytes_in_file", info.bytesCounted,
                       info.bytesCounted < info.SizeOfRawData ? "the raw data runs past the end of the file" : "");
        if (info.entropyMeasured) {
            printer.Real("entropy", info.entropy, kEntropyDecimals);
            printer.Real("chi_squared", info.chiSquared, kChiSquaredDecimals);
        } else {
            printer.Note("entropy and chi-squared not measured: the file's byte counts are cut only for the first " +
                         std::to_string(kMaxMeasuredSections) + " sections");
        }
        printer.Bool("overlaps_headers", info.overlapsHeaders);
        // Sections are numbered from 1, as their items are.
        {
            ListScope list(printer, "overlaps", info.overlaps.empty() ? "" : "Raw data shared with");
            for (int other : info.overlaps)
                printer.Number("section", static_cast<uint64_t>(other) + 1);
        }
        if (info.overlapsCut) {
            printer.Note("more sections share its raw data; the first " + std::to_string(kMaxListedOverlaps) +
                         " found are listed");
            printer.Bool("overlaps_truncated", true);
        }
    }
}

}  // namespace tabrix
