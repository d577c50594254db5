// OPTIONAL HEADER section with the data-directory table.
#include "image/remark_tables.h"
#include "report/header_fields.h"
#include "report/remark_rows.h"
#include "report/sections.h"

namespace tabrix {

namespace {

// One or two rows; an unknown Subsystem writes nothing, not even its
// empty line. Unlike WriteFlagRemarkRows: a single entry, looked up by
// value rather than by flag bits.
void WriteSubsystemRows(ReportWriter& out, uint16_t subsystem) {
    const RemarkEntry* entry = FindSubsystemRemark(subsystem);
    if (!entry) return;
    std::string valueText = HexNumber(subsystem);
    std::string_view label = "  Subsystem";
    std::string_view value = valueText;
    for (std::string_view line : RemarkLinesOf(SubsystemRemarks, *entry)) {
        out.Write(FormatFieldRow(label, value, line));
        label = value = " ";
    }
    out.LineBreaks(1);
}

void WriteDataDirectoryTable(ReportWriter& out, const IMAGE_OPTIONAL_HEADER32& optional) {
    out.Write("                                       IMAGE DATA DIRECTORY");
    out.LineBreaks(1);
    out.Write("                                       --------------------");
    out.LineBreaks(2);
    out.Write("  Name                                   Virtual Address                   Size");
    out.LineBreaks(1);
    out.Write(DashRule());
    out.LineBreaks(2);
    // All sixteen, whatever NumberOfRvaAndSizes says.
    for (int i = 0; i < IMAGE_NUMBEROF_DIRECTORY_ENTRIES && !out.Stopped(); ++i) {
        const IMAGE_DATA_DIRECTORY& directory = optional.DataDirectory[i];
        out.Write(FormatFieldRow(DataDirectoryName(i), HexNumber(directory.VirtualAddress),
                                 HexNumber(directory.Size)));
        out.LineBreaks(1);
    }
}

}  // namespace

void WriteOptionalHeaderSection(ReportWriter& out, const CImageFile& image) {
    // Read in the PE32 layout whatever Magic says; only the Magic remark
    // tells another kind of header apart.
    const IMAGE_OPTIONAL_HEADER32& optional = image.m_optionalHeader;

    WriteBanner(out, "OPTIONAL HEADER");
    WriteFieldHeadingBlock(out);
    for (const auto& field : kOptionalHeaderLeadFields) {
        WriteFieldRowMaybeRemark(out, field.label, field.Shown(optional), field.RemarkFor(field.value(optional)));
    }

    WriteSubsystemRows(out, optional.Subsystem);
    WriteFlagRemarkRows(out, "  DllCharacteristics", optional.DllCharacteristics, DllCharacteristicsRemarks,
                        LabelReach::FirstEntry);

    // NumberOfRvaAndSizes, the last of these rows, is followed by three
    // line breaks instead of one.
    for (const auto& field : kOptionalHeaderTailFields) {
        if (&field != &kOptionalHeaderTailFields.back()) {
            WriteFieldRow(out, field.label, field.value(optional));
            continue;
        }
        out.Write(FormatFieldRow(field.label, HexNumber(field.value(optional))));
        out.LineBreaks(3);
    }

    WriteDataDirectoryTable(out, optional);
    WriteSectionEnd(out);
}

}  // namespace tabrix
