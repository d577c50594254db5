/*
 * Builds the report's field rows on FormatFieldRow and writes them through a ReportWriter. A plain
 * row gets one extra break after it. A flag field gets one row per remark line of each entry
 * FlagRemarks yields, with its label and hex value on the leading rows only.
 */
#include "report/remark_rows.h"

namespace tabrix {

void WriteFieldRow(ReportWriter& out, std::string_view label, uint64_t value) {
    out.Write(FormatFieldRow(label, HexNumber(value)));
    out.LineBreaks(1);
}

void WriteFieldRow(ReportWriter& out, std::string_view label, uint64_t value, std::string_view remark) {
    out.Write(FormatFieldRow(label, HexNumber(value), remark));
    out.LineBreaks(1);
}

void WriteFieldRowMaybeRemark(ReportWriter& out, std::string_view label, uint64_t value, std::string_view remark) {
    if (remark.empty())
        WriteFieldRow(out, label, value);
    else
        WriteFieldRow(out, label, value, remark);
}

void WriteFieldHeadingBlock(ReportWriter& out) {
    out.Write(kFieldHeading);
    out.LineBreaks(1);
    out.Write(DashRule());
    out.LineBreaks(2);
}

std::string FormatFieldColumns(std::string_view label, std::string_view value) {
    std::string columns = FormatFieldRow(label, value, "");
    // FormatFieldRow ends every row with kLineBreak. Cutting that many characters leaves the two
    // columns and their padding.
    columns.resize(columns.size() - kLineBreak.size());
    return columns;
}

// One of three remark-block loops: this one walks every applying flag entry,
// blanks with " ", lets the caller choose the label's reach, and ends each
// entry with an empty line (see WriteCharacteristicsBlock, WriteSubsystemRows).
void WriteFlagRemarkRows(ReportWriter& out, std::string_view label, uint32_t flags, const RemarkTable& table,
                         LabelReach reach) {
    constexpr std::string_view kBlank = " ";
    std::string valueText = HexNumber(flags);
    std::string_view currentLabel = label;
    std::string_view currentValue = valueText;
    for (const RemarkEntry* entry : FlagRemarks(table, flags)) {
        // Checked per entry, not per line, so an entry that has started is always written out in
        // full.
        if (out.Stopped()) return;
        for (std::string_view line : RemarkLinesOf(table, *entry)) {
            out.Write(FormatFieldRow(currentLabel, currentValue, line));
            if (reach == LabelReach::FirstRow) currentLabel = currentValue = kBlank;
        }
        // For two entries of two lines each: FirstRow labels row 1 only, while FirstEntry labels
        // rows 1 and 2.
        currentLabel = currentValue = kBlank;
        out.LineBreaks(1);
    }
}

}  // namespace tabrix
