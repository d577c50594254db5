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

void WriteDataDirectoryTable(ReportWriter& out,
                             const IMAGE_DATA_DIRECTORY (&directories)[IMAGE_NUMBEROF_DIRECTORY_ENTRIES]) {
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
        const IMAGE_DATA_DIRECTORY& directory = directories[i];
        out.Write(FormatFieldRow(DataDirectoryName(i), HexNumber(directory.VirtualAddress),
                                 HexNumber(directory.Size)));
        out.LineBreaks(1);
    }
}

// The rows of either layout; they differ only where the layouts do (no
// BaseOfData in PE32+, 64-bit ImageBase and stack and heap sizes).
template <typename Optional>
void WriteOptionalHeaderRows(ReportWriter& out, const Optional& optional) {
    for (const auto& field : OptionalHeaderLeadFields<Optional>()) {
        if (!field.inLayout) continue;
        WriteFieldRowMaybeRemark(out, field.label, field.Shown(optional), field.RemarkFor(field.value(optional)));
    }

    WriteSubsystemRows(out, optional.Subsystem);
    WriteFlagRemarkRows(out, "  DllCharacteristics", optional.DllCharacteristics, DllCharacteristicsRemarks,
                        LabelReach::FirstEntry);

    // NumberOfRvaAndSizes, the last of these rows, is followed by three
    // line breaks instead of one.
    auto tail = OptionalHeaderTailFields<Optional>();
    for (const auto& field : tail) {
        if (&field != &tail.back()) {
            WriteFieldRow(out, field.label, field.value(optional));
            continue;
        }
        out.Write(FormatFieldRow(field.label, HexNumber(field.value(optional))));
        out.LineBreaks(3);
    }
}

}  // namespace

void WriteOptionalHeaderSection(ReportWriter& out, const CImageFile& image) {
    // In the layout the record was read in: by default PE32 whatever Magic
    // says, and then only the Magic remark tells another kind apart.
    WriteBanner(out, "OPTIONAL HEADER");
    WriteFieldHeadingBlock(out);
    image.VisitOptionalHeader([&](const auto& optional) { WriteOptionalHeaderRows(out, optional); });
    WriteDataDirectoryTable(out, image.DataDirectories());
    WriteSectionEnd(out);
}

}  // namespace tabrix
