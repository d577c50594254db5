// The older text forms of the seven default parts. Each part's walk prints
// through the same calls as any other part; here those calls take the
// spacing, labels and number styles the report has always had for that
// part, byte for byte.
#include "report/text/text_part_printer.h"

namespace tabrix {

namespace {

// Labels of the older forms stand two blanks in.
constexpr std::string_view kIndent = "  ";
// FILE INFORMATION's labels are padded to this, then ": ".
constexpr size_t kInfoLabelWidth = 22;
// The data-directory table's title stands two columns left of the values.
constexpr int kTableTitleIndent = kNameColumnWidth - 2;
// Remark rows below the first carry this in the label and value columns.
constexpr std::string_view kBlank = " ";

std::string Indented(std::string_view label) {
    std::string text(kIndent);
    text += label;
    return text;
}

void PadText(std::string& text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
}

}  // namespace

void TextPartPrinter::FormRow(std::string_view label, std::string_view value, std::string_view remark) {
    switch (m_form) {
        case Form::FileInformation:
            // Rows parted by an empty line; the part's end follows the last.
            if (m_count++ > 0) m_out.LineBreaks(2);
            m_line = Indented(label);
            PadText(m_line, kIndent.size() + kInfoLabelWidth);
            m_line += ": ";
            m_line += value;
            m_out.Write(m_line);
            return;
        case Form::DosHeader:
        case Form::Exports:
            // "label:" filling the name column; the DOS header puts a blank
            // before the value.
            m_line = Indented(label);
            PadText(m_line, kNameColumnWidth);
            m_line += m_form == Form::DosHeader ? ": " : ":";
            m_line += value;
            m_out.Write(m_line);
            m_out.LineBreaks(2);
            return;
        default: {
            std::string name = Indented(label);
            m_out.Write(remark.empty() ? FormatFieldRow(name, value) : FormatFieldRow(name, value, remark));
            m_out.LineBreaks(1);
            return;
        }
    }
}

void TextPartPrinter::FormText(std::string_view label, std::string_view text) {
    switch (m_form) {
        case Form::Exports:
        case Form::Imports:
            // The module's name, two (exports) or three (imports) empty
            // lines below the directory's fields.
            m_out.LineBreaks(m_form == Form::Exports ? 1 : 2);
            m_line = Indented(label);
            m_line += " = ";
            m_line += text;
            m_out.Write(m_line);
            m_out.LineBreaks(2);
            return;
        case Form::SectionHeaders:
            // The section's name heads its block, above the field heading.
            m_out.LineBreaks(2);
            m_line = Indented(label);
            m_line += ":  \"";
            m_line += text;
            m_line += '"';
            m_out.Write(m_line);
            m_out.LineBreaks(2);
            WriteFieldHeadingBlock(m_out);
            return;
        default:
            FormRow(label, text, {});
    }
}

void TextPartPrinter::FormFlagRows(std::string_view label, uint64_t value, const SetFlags& set) {
    std::string valueText = HexNumber(value);
    std::string name = Indented(label);
    std::string_view rowLabel = name;
    std::string_view rowValue = valueText;

    if (m_form == Form::FileHeader) {
        // Later rows blank both columns with "", each entry is followed by
        // an empty field row, and the label stands alone when no flag is
        // set. The part's end breaks the block's last line.
        for (const NamedValue* entry : set) {
            if (m_out.Stopped()) return;
            if (entry->remark.empty()) continue;
            for (std::string_view line : entry->remark) {
                m_out.Write(FormatFieldRow(rowLabel, rowValue, line));
                rowLabel = rowValue = "";
            }
            m_out.Write(FormatFieldRow("", "", ""));
        }
        m_out.Write(FormatFieldColumns(rowLabel, rowValue));
        return;
    }

    // The optional header keeps label and number on every row of the first
    // entry; section headers on the first row only. Each entry is followed
    // by an empty line; without one applying entry with lines, nothing
    // shows.
    bool wholeFirstEntry = m_form == Form::OptionalHeader;
    for (const NamedValue* entry : set) {
        if (m_out.Stopped()) return;
        if (entry->remark.empty()) continue;
        for (std::string_view line : entry->remark) {
            m_out.Write(FormatFieldRow(rowLabel, rowValue, line));
            if (!wholeFirstEntry) rowLabel = rowValue = kBlank;
        }
        rowLabel = rowValue = kBlank;
        m_out.LineBreaks(1);
    }
}

void TextPartPrinter::FormEnumRows(std::string_view label, uint64_t value, const NamedValue* entry) {
    std::string valueText = HexNumber(value);
    std::string name = Indented(label);
    if (!entry || entry->remark.empty()) {
        // The optional header's Subsystem shows nothing for an unknown
        // value; the file header's Machine shows its bare row.
        if (m_form == Form::FileHeader) FieldRow(name, valueText, {});
        return;
    }
    std::string_view rowLabel = name;
    std::string_view rowValue = valueText;
    for (std::string_view line : entry->remark) {
        m_out.Write(FormatFieldRow(rowLabel, rowValue, line));
        rowLabel = rowValue = kBlank;
    }
    m_out.LineBreaks(1);
}

void TextPartPrinter::FormBeginItem() {
    if (m_form != Form::Imports) return;
    // Only the first descriptor opens with the field heading itself; later
    // ones open with a dash rule three empty lines below the last.
    if (m_count++ > 0) {
        m_out.Write(DashRule());
        m_out.LineBreaks(1);
    }
    WriteFieldHeadingBlock(m_out);
    m_out.LineBreaks(1);
}

void TextPartPrinter::FormEndItem() {
    if (m_form == Form::SectionHeaders) {
        m_out.LineBreaks(2);
        m_out.Write(DashRule());
        m_out.LineBreaks(3);
    } else if (m_form == Form::Imports) {
        m_out.Write(DashRule());
        m_out.LineBreaks(4);
    }
}

void TextPartPrinter::FormBeginTable(std::string_view title, std::span<const Column> columns) {
    std::string_view first = columns.size() > 0 ? columns[0].heading : "";
    std::string_view second = columns.size() > 1 ? columns[1].heading : "";
    std::string_view third = columns.size() > 2 ? columns[2].heading : "";
    switch (m_form) {
        case Form::OptionalHeader: {
            // The data-directory table: its title underlined, three empty
            // lines below the last field.
            m_out.LineBreaks(2);
            m_out.Spaces(kTableTitleIndent);
            m_out.Write(title);
            m_out.LineBreaks(1);
            m_out.Spaces(kTableTitleIndent);
            m_out.Write(std::string(title.size(), '-'));
            m_out.LineBreaks(2);
            m_out.Write(FormatFieldRow(Indented(first), second, third));
            break;
        }
        case Form::Exports:
            m_out.Write(FormatExportRow(Indented(first), second, third));
            break;
        case Form::Imports: {
            // The heading's last word stands one column left of the rows'
            // ordinals.
            m_line = Indented(first);
            PadText(m_line, kNameColumnWidth);
            m_line += second;
            PadText(m_line, kNameColumnWidth + kImportNameColumnWidth - 1);
            m_line += third;
            m_out.Write(m_line);
            m_out.LineBreaks(1);
            break;
        }
        default:
            break;
    }
    m_out.Write(DashRule());
    m_out.LineBreaks(2);
}

void TextPartPrinter::FormRowOfTable(std::span<const Cell> cells) {
    for (size_t i = 0; i < std::size(m_cells); ++i) {
        m_cells[i].clear();
        if (i < cells.size()) AppendCell(m_cells[i], cells[i]);
    }
    const std::string& first = m_cells[0];
    const std::string& second = m_cells[1];
    const std::string& third = m_cells[2];
    switch (m_form) {
        case Form::OptionalHeader:
            m_out.Write(FormatFieldRow(Indented(first), second, third));
            break;
        case Form::Exports:
            WriteExportRow(m_out, first, second, third);
            break;
        case Form::Imports: {
            // An absent name or ordinal shows as one blank.
            auto shown = [&](size_t i, const std::string& text) {
                return i >= cells.size() || cells[i].kind == Cell::Kind::Absent ? kBlank : std::string_view(text);
            };
            WriteImportRow(m_out, Indented(first), shown(1, second), shown(2, third));
            break;
        }
        default:
            break;
    }
    m_out.LineBreaks(1);
}

}  // namespace tabrix
