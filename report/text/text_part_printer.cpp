/*
 * Turns a part's walk into text rows on a ReportWriter: in the plain form each call becomes an
 * indented three-column row, a line or a hex dump. When BeginPart sets an older form, most calls
 * go instead to the Form methods, and EndPart sets the form back to Plain. In the plain form
 * m_indent grows by kNestIndent for each open group, list or item and shrinks on the matching end,
 * so Begin and End calls must pair. Groups indent in every form.
 */
#include "report/text/text_part_printer.h"

#include <cstdio>

namespace tabrix {

namespace {
constexpr size_t kBytesPerLine = 16;
}  // namespace

std::string_view TextPartPrinter::Label(std::string_view name) {
    // The view points into m_label and is replaced by the next Label call.
    m_label.assign(static_cast<size_t>(kLabelIndent + m_indent), ' ');
    m_label += name;
    return m_label;
}

std::string_view TextPartPrinter::FittedLabel(std::string_view label) {
    // With kLabelIndent and indent included, a label of 41 or more characters is written on its
    // own line, and the empty view returned leaves the value row's first column blank.
    if (label.size() < static_cast<size_t>(kNameColumnWidth)) return label;
    // A label as wide as its column would run into the value: it takes a
    // line of its own, and the value row below it has none.
    m_out.Write(label);
    m_out.LineBreaks(1);
    return {};
}

void TextPartPrinter::FieldRow(std::string_view label, std::string_view value, std::string_view remark) {
    FlushRun();
    label = FittedLabel(label);
    m_out.Write(remark.empty() ? FormatFieldRow(label, value) : FormatFieldRow(label, value, remark));
    m_out.LineBreaks(1);
}

void TextPartPrinter::Line(std::string_view text) {
    FlushRun();
    // The two breaks leave an empty line below the text.
    m_out.Spaces(kLabelIndent + m_indent);
    m_out.Write(text);
    m_out.LineBreaks(2);
}

void TextPartPrinter::PadTo(size_t position) {
    // When m_line already reaches or passes position, one space is still added so the columns
    // never touch.
    m_line.append(m_line.size() < position ? position - m_line.size() : 1, ' ');
}

void TextPartPrinter::BeginPart(const PartHeading& part) {
    // Per-part state starts fresh, since EndPart leaves m_items and m_count as they are.
    m_indent = 0;
    m_items = 0;
    m_count = 0;
    m_form = part.form;
    m_shortOfCount = false;
    WriteBanner(m_out, part.title);
    // The older forms open with the field heading only where their fields
    // stand in columns right below the banner.
    if (m_form == Form::Plain || m_form == Form::FileHeader || m_form == Form::OptionalHeader)
        WriteFieldHeadingBlock(m_out);
}

void TextPartPrinter::EndPart() {
    // The older forms break their last line in the part's end; in the plain
    // form every row and table already ends with its empty line.
    bool older = m_form != Form::Plain;
    m_indent = 0;
    m_form = Form::Plain;
    // With m_shortOfCount set, no end rule is written at all; BeginPart clears it.
    if (m_shortOfCount) return;
    if (older)
        WritePartEnd(m_out);
    else
        m_out.Write(EqualsRule());
}

void TextPartPrinter::BeginGroup(std::string_view, std::string_view title) {
    if (!title.empty()) Line(title);
    m_indent += kNestIndent;
}

void TextPartPrinter::EndGroup() { m_indent -= kNestIndent; }

void TextPartPrinter::BeginList(std::string_view, std::string_view title) {
    // Older forms neither show the title nor indent; EndList checks the form again so the indent
    // stays balanced.
    if (m_form != Form::Plain) return;
    if (!title.empty()) Line(title);
    m_indent += kNestIndent;
}

void TextPartPrinter::EndList() {
    if (m_form == Form::Plain) m_indent -= kNestIndent;
}

void TextPartPrinter::BeginItem(std::string_view title) {
    // Older forms hand items to FormBeginItem without touching the indent or m_items.
    if (m_form != Form::Plain) return FormBeginItem();
    if (!title.empty()) Line(title);
    m_indent += kNestIndent;
    ++m_items;
}

void TextPartPrinter::EndItem() {
    if (m_form != Form::Plain) return FormEndItem();
    m_indent -= kNestIndent;
    --m_items;
}

void TextPartPrinter::LabelledRow(std::string_view label, std::string_view value, std::string_view remark) {
    if (m_form != Form::Plain) return FormRow(label, value, remark);
    FieldRow(Label(label), value, remark);
}

void TextPartPrinter::Hex(std::string_view key, uint64_t value, std::string_view remark, std::string_view label) {
    // The DOS header writes its numbers with a small x.
    LabelledRow(label.empty() ? key : label,
                m_form == Form::DosHeader ? DosHexNumber(static_cast<uint32_t>(value)) : HexNumber(value), remark);
}

void TextPartPrinter::HexWords(std::string_view key, std::span<const uint16_t> words, std::string_view label) {
    std::string list;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) list += ',';
        // Words are joined by bare commas: {0x10, 0} gives "0X10,0X0".
        list += m_form == Form::DosHeader ? DosHexNumber(words[i]) : HexNumber(words[i]);
    }
    LabelledRow(label.empty() ? key : label, list, {});
}


void TextPartPrinter::FileSize(std::string_view key, std::optional<uint32_t> size, std::string_view label) {
    std::string text = size ? FormatFileSize(*size) : "unavailable";
    std::string_view name = label.empty() ? key : label;
    if (m_form != Form::Plain) return FormText(name, text);
    FieldRow(Label(name), text, {});
}

void TextPartPrinter::Number(std::string_view key, uint64_t value, std::string_view remark) {
    FieldRow(Label(key), std::to_string(value), remark);
}

void TextPartPrinter::Real(std::string_view key, double value, int decimals) {
    char text[64];
    // The precision comes from decimals: 3.14159 with 2 gives "3.14".
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    FieldRow(Label(key), text, {});
}

void TextPartPrinter::Bool(std::string_view key, bool value) { FieldRow(Label(key), value ? "yes" : "no", {}); }

void TextPartPrinter::Text(std::string_view key, std::string_view text) { FieldRow(Label(key), text, {}); }

void TextPartPrinter::ImageText(std::string_view key, std::string_view bytes, std::string_view label) {
    std::string_view name = label.empty() ? key : label;
    if (m_form != Form::Plain) return FormText(name, m_out.ImageText(bytes));
    // The label is copied from m_label before the bytes are escaped.
    std::string row(Label(name));
    FieldRow(row, m_out.ImageText(bytes), {});
}

void TextPartPrinter::ConvertedText(std::string_view key, std::string_view text, std::string_view) {
    ImageText(key, text);
}

void TextPartPrinter::KeyedText(std::string_view keyText, std::string_view, std::string_view valueText,
                                std::string_view) {
    // The key comes from the image as the value does: escaped alike.
    std::string label(Label(m_out.ImageText(keyText)));
    FieldRow(label, m_out.ImageText(valueText), {});
}

void TextPartPrinter::Bytes(std::string_view key, std::span<const uint8_t> bytes) {
    FieldRow(Label(key), std::to_string(bytes.size()) + " bytes", {});
    static constexpr char kDigits[] = "0123456789abcdef";
    // One line per 16 bytes, one nest level deeper than the count row: 20 bytes give a line of 16
    // pairs and one of 4. The loop ends early once the writer stops, and an empty span yields only
    // the count row and the closing empty line.
    for (size_t start = 0; start < bytes.size() && !m_out.Stopped(); start += kBytesPerLine) {
        m_line.assign(static_cast<size_t>(kLabelIndent + m_indent + kNestIndent), ' ');
        for (size_t i = start; i < bytes.size() && i < start + kBytesPerLine; ++i) {
            if (i > start) m_line += ' ';
            m_line += kDigits[bytes[i] >> 4];
            m_line += kDigits[bytes[i] & 0xF];
        }
        m_out.Write(m_line);
        m_out.LineBreaks(1);
    }
    m_out.LineBreaks(1);
}

void TextPartPrinter::FlagValue(std::string_view key, uint64_t value, const SetFlags& set, std::string_view label) {
    std::string_view name = label.empty() ? key : label;
    if (m_form != Form::Plain) return FormFlagRows(name, value, set);
    NamedRows(name, value, {set.begin(), set.end()});
}

void TextPartPrinter::EnumValue(std::string_view key, uint64_t value, const NamedValue* entry,
                                std::string_view label) {
    std::string_view name = label.empty() ? key : label;
    if (m_form != Form::Plain) return FormEnumRows(name, value, entry);
    // A null entry gives an empty span, so only the bare row is written.
    NamedRows(name, value, {&entry, entry ? 1u : 0u});
}

void TextPartPrinter::NamedRows(std::string_view label, uint64_t value, std::span<const NamedValue* const> entries) {
    FlushRun();
    std::string name(FittedLabel(Label(label)));
    std::string valueText = HexNumber(value);
    bool first = true;
    // Only the first row carries label and value; later rows pad empty first and second columns.
    auto write = [&](std::string_view remark) {
        m_out.Write(first ? FormatFieldRow(name, valueText, remark) : FormatFieldRow("", "", remark));
        first = false;
    };
    for (const NamedValue* entry : entries) {
        // An entry without remark lines shows its name instead.
        if (entry->remark.empty()) write(entry->name);
        for (std::string_view line : entry->remark) write(line);
    }
    // With no rows written, the label and value stand alone with a single-space remark.
    if (first) m_out.Write(FormatFieldRow(name, valueText));
    m_out.LineBreaks(1);
}

void TextPartPrinter::Note(std::string_view line) { Line(m_out.ImageText(line)); }

void TextPartPrinter::Truncated(std::string_view why) {
    // A reason of "ceiling" gives "[truncated: ceiling]" as a line at the current indent.
    m_line = "[truncated: ";
    m_line += why;
    m_line += ']';
    Line(m_line);
}

}  // namespace tabrix
