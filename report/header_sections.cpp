// DOS HEADER and FILE HEADER sections.
#include <string>

#include "image/remark_tables.h"
#include "report/header_fields.h"
#include "report/remark_rows.h"
#include "report/sections.h"

namespace tabrix {

namespace {

// A field's words as "0x%x" texts, comma-separated.
std::string DosValues(const IMAGE_DOS_HEADER& dos, const DosHeaderField& field) {
    std::string list;
    for (int i = 0; i < field.count; ++i) {
        if (i > 0) list += ',';
        list += DosHexNumber(field.word(dos, i));
    }
    return list;
}

// The characteristics line carries the first remark line at the remark
// column; every further line, and the empty separator lines, start with
// the remark indent. The block's last line is ended by the section end.
// Unlike WriteFlagRemarkRows it blanks with "", separates entries with an
// empty field row, and writes the label alone when no flag is set.
void WriteCharacteristicsBlock(ReportWriter& out, uint16_t characteristics) {
    std::string valueText = HexNumber(characteristics);
    std::string_view label = "  Characteristics";
    std::string_view value = valueText;
    for (const RemarkEntry* entry : FlagRemarks(FileCharacteristicsRemarks, characteristics)) {
        if (out.Stopped()) return;
        for (std::string_view line : RemarkLinesOf(FileCharacteristicsRemarks, *entry)) {
            out.Write(FormatFieldRow(label, value, line));
            label = value = "";
        }
        out.Write(FormatFieldRow("", "", ""));
    }
    out.Write(FormatFieldColumns(label, value));
}

}  // namespace

void WriteDosHeaderSection(ReportWriter& out, const CImageFile& image) {
    WriteBanner(out, "DOS HEADER");
    for (const DosHeaderField& field : kDosHeaderFields) {
        if (out.Stopped()) break;
        out.Write(field.label);
        out.Write(" ");
        out.Write(DosValues(image.m_dosHeader, field));
        out.LineBreaks(2);
    }
    WriteSectionEnd(out);
}

void WriteFileHeaderSection(ReportWriter& out, const CImageFile& image) {
    const IMAGE_FILE_HEADER& file = image.m_fileHeader;

    WriteBanner(out, "FILE HEADER");
    WriteFieldHeadingBlock(out);
    for (const auto& field : kFileHeaderFields) {
        uint32_t value = field.value(file);
        WriteFieldRowMaybeRemark(out, field.label, value, field.RemarkFor(value));
    }
    WriteCharacteristicsBlock(out, file.Characteristics);
    WriteSectionEnd(out);
}

}  // namespace tabrix
