// EXPORT TABLE section: the export directory's eleven fields, the module's
// name, then one row per function with the i-th entries of the function,
// name and ordinal arrays side by side.
#include <string_view>

#include "report/header_fields.h"
#include "report/sections.h"
#include "report/table_rows.h"

namespace tabrix {

namespace {
constexpr std::string_view kModuleNameLabel = "  Internal Name of the Module = ";
constexpr std::string_view kRvaHeading = "  Relative Virtual Address";
constexpr std::string_view kFunctionNameHeading = "Function Name";
constexpr std::string_view kOrdinalHeading = "Ordinal";

// Each label is 42 characters, the colon last, and the number follows it
// directly; the last row is followed by three line breaks, the others by
// two.
void WriteDirectoryRows(ReportWriter& out, const IMAGE_EXPORT_DIRECTORY& directory) {
    for (const auto& field : kExportDirectoryFields) {
        out.Write(field.label);
        out.Write(HexNumber(field.value(directory)));
        out.LineBreaks(&field == &kExportDirectoryFields.back() ? 3 : 2);
    }
}
}  // namespace

void WriteExportTableSection(ReportWriter& out, const CImageFile& image) {
    WriteBanner(out, "EXPORT TABLE");
    // No test for an export directory: without one the record holds the
    // file's first 40 bytes, and those are listed as they read.
    const IMAGE_EXPORT_DIRECTORY& directory = image.m_exportDirectory;
    WriteDirectoryRows(out, directory);

    char text[kStringBufferSize];
    image.ReadStringAtRva(directory.Name, text);
    out.Write(kModuleNameLabel);
    out.Write(out.ImageText(text));
    out.LineBreaks(2);

    // The heading's words stand where the rows' columns start; its row
    // ends in the line break that the dash rule follows.
    out.Write(FormatExportRow(kRvaHeading, kFunctionNameHeading, kOrdinalHeading));
    out.Write(DashRule());
    out.LineBreaks(2);

    // The ceiling ends a listing a damaged count would make endless.
    ExportRows rows(image);
    ExportRow row;
    for (uint32_t i = 0; i < rows.Count() && !out.Stopped(); ++i) {
        rows.Next(row);
        WriteExportRow(out, HexNumber(row.functionRva), out.ImageText(row.name), HexNumber(row.ordinal));
        out.LineBreaks(1);
    }
    WriteSectionEnd(out);
}

}  // namespace tabrix
