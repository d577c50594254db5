// The part printer of the text report: the banner, the field heading and
// rows in the report's fixed columns (label, value from column 41, remark
// from column 75), rows parted by an empty line, nested items indented by
// two, tables as one line per row under a heading and a dash rule.
//
// The seven default parts keep the report's older forms, each with its own
// quirks of spacing, labels and number style. The part's row names its
// form, and the printer lays the form's rows out itself
// (text_part_forms.cpp), so the parts' walks stay free of them.
#pragma once

#include <string>
#include <vector>

#include "report/text/text_columns.h"
#include "report/part_printer.h"

namespace tabrix {

class TextPartPrinter final : public PartPrinter {
public:
    explicit TextPartPrinter(ReportWriter& out) : m_out(out) {}

    PartPrinter& Only(View view) override { return view == View::Text ? *this : IgnoringPrinter(); }

    bool Stopped() const override { return m_out.Stopped(); }
    bool RoomForEntry() override { return !m_out.Stopped(); }

    void BeginPart(const PartHeading& part) override;
    void EndPart() override;
    void BeginGroup(std::string_view key, std::string_view title) override;
    void EndGroup() override;
    void BeginList(std::string_view key, std::string_view title) override;
    void EndList() override;
    void BeginItem(std::string_view title) override;
    void EndItem() override;

    void Hex(std::string_view key, uint64_t value, std::string_view remark = {},
             std::string_view label = {}) override;
    void Number(std::string_view key, uint64_t value, std::string_view remark = {}) override;
    void Real(std::string_view key, double value, int decimals) override;
    void Bool(std::string_view key, bool value) override;
    void Text(std::string_view key, std::string_view text) override;
    void ImageText(std::string_view key, std::string_view bytes, std::string_view label = {}) override;
    void ConvertedText(std::string_view key, std::string_view text, std::string_view original) override;
    void KeyedText(std::string_view keyText, std::string_view keyOriginal, std::string_view valueText,
                   std::string_view valueOriginal) override;
    void Bytes(std::string_view key, std::span<const uint8_t> bytes) override;
    void FlagValue(std::string_view key, uint64_t value, const SetFlags& set, std::string_view label) override;
    void EnumValue(std::string_view key, uint64_t value, const NamedValue* entry, std::string_view label) override;
    void Note(std::string_view line) override;
    void Truncated(std::string_view why) override;
    void BeginTable(std::string_view key, std::string_view title, std::span<const Column> columns) override;
    void Row(std::span<const Cell> cells) override;
    void EndTable() override;
    void TableHeading(std::span<const Column> columns, bool rule) override;
    void Cells(std::span<const Column> columns, std::span<const Cell> cells, bool more = false) override;
    void TextBlock(std::string_view key, std::string_view bytes) override;

    void HexWords(std::string_view key, std::span<const uint16_t> words, std::string_view label = {}) override;
    void FileSize(std::string_view key, std::optional<uint32_t> size, std::string_view label = {}) override;
    void ShortOfCount() override { m_shortOfCount = true; }

    using Form = TextForm;

private:
    // The two blanks every label starts with, as in the header parts, and
    // the indent of each nested level.
    static constexpr int kLabelIndent = 2;
    static constexpr int kNestIndent = 2;
    // A labelled row of the part's form; value already formatted.
    void LabelledRow(std::string_view label, std::string_view value, std::string_view remark);
    // The older forms' rows (text_part_forms.cpp).
    void FormRow(std::string_view label, std::string_view value, std::string_view remark);
    void FormFlagRows(std::string_view label, uint64_t value, const SetFlags& set);
    void FormEnumRows(std::string_view label, uint64_t value, const NamedValue* entry);
    void FormText(std::string_view label, std::string_view text);
    // The plain form's row of a flag or enumerated field: the value beside
    // the entries' remark lines (an entry without any shows its name), one
    // row each.
    void NamedRows(std::string_view label, uint64_t value, std::span<const NamedValue* const> entries);
    void FormBeginItem();
    void FormEndItem();
    void FormBeginTable(std::string_view title, std::span<const Column> columns);
    void FormRowOfTable(std::span<const Cell> cells);
    // Appends a cell as the text shows it; nothing for an absent one.
    void AppendCell(std::string& text, const Cell& cell);

    // The row label: two blanks, the indent, then the name.
    std::string_view Label(std::string_view name);
    void FieldRow(std::string_view label, std::string_view value, std::string_view remark);
    // The label, or nothing once a label too wide for its column has been
    // written on a line of its own.
    std::string_view FittedLabel(std::string_view label);
    // A line at the current indent, then an empty line.
    void Line(std::string_view text);
    // Pads m_line up to the column at position (a blank at least).
    void PadTo(size_t position);
    // Writes m_line without trailing blanks, and a line break.
    void WriteTableLine();
    // Writes the run of folded rows held, if any.
    void FlushRun();
    bool JoinsRunStride(const Cell& cell) const;

    ReportWriter& m_out;
    Form m_form = Form::Plain;
    bool m_shortOfCount = false;  // the part's end leaves off its closing rule
    int m_count = 0;  // rows (FILE INFORMATION) or items (IMPORT TABLE) of the part so far
    int m_indent = 0;
    int m_items = 0;  // items open
    bool m_lineOpen = false;  // Cells left its line open
    std::span<const Column> m_columns;
    std::string m_label;
    std::string m_line;
    // A run of rows alike but in their folding last column: the line up
    // to that column, its first and last cell and the count.
    std::string m_runPrefix;
    // The cells the run's prefix was laid out from, held with their text,
    // and the indent and columns it was laid out in: a row with the same
    // joins the run without being laid out, as most rows of a long table do.
    struct HeldCell {
        Cell::Kind kind;
        uint64_t number;
        std::string text;
        std::string original;
    };
    std::vector<HeldCell> m_runCells;
    int m_runIndent = 0;
    const Column* m_runColumns = nullptr;
    Cell m_runFirst;
    Cell m_runLast;
    uint64_t m_runCount = 0;
    uint64_t m_runStride = 0;  // set by a run's second value
    // The cells of an older form's table row, kept to reuse their room.
    std::string m_cells[3];
};

}  // namespace tabrix
