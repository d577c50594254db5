// IMPORT TABLE section: one block per import descriptor with its five
// fields, the module's name and one row per thunk.
#include <string>
#include <string_view>

#include "report/header_fields.h"
#include "report/remark_rows.h"
#include "report/sections.h"
#include "report/table_rows.h"

namespace tabrix {

namespace {
constexpr std::string_view kThunkHeading =
    "  Address of the Function                Importing Function Name"
    "                                          Ordinal(If Present)";
static_assert(kThunkHeading.size() == 125);
constexpr std::string_view kModuleNameLabel = "  Name of importing Module = ";

void WriteBlockHead(ReportWriter& out, bool first) {
    // Only the first block opens with the field heading itself; later ones
    // open with a dash rule that stands three empty lines below the last.
    if (!first) {
        out.Write(DashRule());
        out.LineBreaks(1);
    }
    WriteFieldHeadingBlock(out);
    out.LineBreaks(1);
}

// Each row is followed by one line break more, the last by three.
void WriteDescriptorRows(ReportWriter& out, const IMAGE_IMPORT_DESCRIPTOR& descriptor) {
    for (const auto& field : kImportDescriptorFields) {
        uint32_t value = field.value(descriptor);
        out.Write(FormatFieldRow(field.label, HexNumber(value), field.RemarkFor(value)));
        out.LineBreaks(&field == &kImportDescriptorFields.back() ? 3 : 1);
    }
}

void WriteThunkRows(ReportWriter& out, CImageFile& image) {
    ThunkRows rows(image);
    ThunkRow row;
    for (int j = 0; j < rows.Count() && !out.Stopped(); ++j) {
        rows.Read(j, row);
        std::string address = "  " + HexNumber(row.slot);
        if (row.byOrdinal)
            WriteImportRow(out, address, " ", HexNumber(row.ordinal));
        else
            WriteImportRow(out, address, out.ImageText(row.name), " ");
        out.LineBreaks(1);
    }
}
}  // namespace

void WriteImportTableSection(ReportWriter& out, CImageFile& image) {
    WriteBanner(out, "IMPORT TABLE");
    int count = image.CountImportDescriptors();
    for (int i = 0; i < count; ++i) {
        // The ceiling ends a listing a damaged directory would make endless.
        if (out.Stopped()) return;
        // A directory that ends before a counted descriptor ends the
        // section there, without its section end.
        if (!image.ReadImportDescriptor(i)) return;
        WriteBlockHead(out, i == 0);
        WriteDescriptorRows(out, image.m_importDescriptor);

        char moduleName[kStringBufferSize];
        image.ReadStringAtRva(image.m_importDescriptor.Name, moduleName);
        out.Write(kModuleNameLabel);
        out.Write(out.ImageText(moduleName));
        out.LineBreaks(2);

        out.Write(kThunkHeading);
        out.LineBreaks(1);
        out.Write(DashRule());
        out.LineBreaks(2);
        if (out.Stopped()) return;
        WriteThunkRows(out, image);

        out.Write(DashRule());
        out.LineBreaks(4);
    }
    WriteSectionEnd(out);
}

}  // namespace tabrix
