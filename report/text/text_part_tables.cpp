// The text side of tables: a heading row and a dash rule, one line per row
// in fixed columns (runs alike but in a folding last column made one
// line), nested tables' cells in columns from the label column, and long
// texts line by line.
#include "report/text/text_part_printer.h"

#include <algorithm>

namespace tabrix {

void TextPartPrinter::BeginTable(std::string_view, std::string_view title, std::span<const Column> columns) {
    m_columns = columns;
    if (m_form != Form::Plain) return FormBeginTable(title, columns);
    if (!title.empty()) Line(title);
    m_line.assign(static_cast<size_t>(kLabelIndent + m_indent), ' ');
    for (size_t i = 0; i < columns.size(); ++i) {
        m_line += columns[i].heading;
        if (i + 1 < columns.size()) {
            size_t pad = columns[i].width > static_cast<int>(columns[i].heading.size())
                             ? columns[i].width - columns[i].heading.size()
                             : 1;
            m_line.append(pad, ' ');
        }
    }
    m_out.Write(m_line);
    m_out.LineBreaks(1);
    m_out.Write(DashRule());
    m_out.LineBreaks(1);
}

namespace {
// A number cell as the text shows it.
std::string NumberText(const Cell& cell) {
    return cell.kind == Cell::Kind::Hex ? HexNumber(cell.number) : std::to_string(cell.number);
}
// Runs this long or longer fold into one line.
constexpr uint64_t kShortestFoldedRun = 3;
}  // namespace

void TextPartPrinter::WriteTableLine() {
    // No trailing blanks on a row whose last cells are empty.
    while (!m_line.empty() && m_line.back() == ' ') m_line.pop_back();
    m_out.Write(m_line);
    m_out.LineBreaks(1);
}

void TextPartPrinter::Row(std::span<const Cell> cells) {
    if (m_form != Form::Plain) return FormRowOfTable(cells);
    m_line.assign(static_cast<size_t>(kLabelIndent + m_indent), ' ');
    size_t count = std::min(cells.size(), m_columns.size());
    // A folding last column with a number in it: the row may join a run.
    bool folds = count > 0 && count == m_columns.size() && m_columns[count - 1].foldRuns &&
                 (cells[count - 1].kind == Cell::Kind::Hex || cells[count - 1].kind == Cell::Kind::Number);
    if (folds && m_runCount > 0 && JoinsRunStride(cells[count - 1]) && cells[count - 1].kind == m_runLast.kind &&
        m_indent == m_runIndent &&
        m_columns.data() == m_runColumns && m_runCells.size() == count - 1 &&
        std::equal(m_runCells.begin(), m_runCells.end(), cells.begin(), [](const HeldCell& held, const Cell& cell) {
            return held.kind == cell.kind && held.number == cell.number && held.text == cell.text &&
                   held.original == cell.original;
        })) {
        m_runStride = cells[count - 1].number - m_runLast.number;
        m_runLast = cells[count - 1];
        ++m_runCount;
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        if (folds && i + 1 == count) break;
        size_t start = m_line.size();
        const Cell& cell = cells[i];
        AppendCell(m_line, cell);
        if (i + 1 < count) {
            size_t used = m_line.size() - start;
            size_t width = static_cast<size_t>(m_columns[i].width);
            m_line.append(used < width ? width - used : 1, ' ');
        }
    }
    if (!folds) {
        FlushRun();
        WriteTableLine();
        return;
    }
    const Cell& last = cells[count - 1];
    if (m_runCount > 0 && m_line == m_runPrefix && last.kind == m_runLast.kind && JoinsRunStride(last)) {
        m_runStride = last.number - m_runLast.number;
        m_runLast = last;
        ++m_runCount;
        return;
    }
    // The flush writes through m_line: the new run's prefix is kept apart.
    std::string prefix;
    prefix.swap(m_line);
    FlushRun();
    m_runPrefix.swap(prefix);
    m_runIndent = m_indent;
    m_runColumns = m_columns.data();
    m_runCells.clear();
    for (size_t i = 0; i + 1 < count; ++i)
        m_runCells.push_back(
            {cells[i].kind, cells[i].number, std::string(cells[i].text), std::string(cells[i].original)});
    m_runFirst = m_runLast = last;
    m_runCount = 1;
}

// A run goes up by one stride (0 for a value repeated): the second value
// sets it, and each later one must be the last plus that stride.
bool TextPartPrinter::JoinsRunStride(const Cell& cell) const {
    if (cell.number < m_runLast.number) return false;
    return m_runCount == 1 || cell.number - m_runLast.number == m_runStride;
}

void TextPartPrinter::FlushRun() {
    if (m_runCount == 0) return;
    m_line = m_runPrefix;
    if (m_runCount >= kShortestFoldedRun) {
        m_line += NumberText(m_runFirst) + " .. " + NumberText(m_runLast) + " (" + std::to_string(m_runCount) +
                  " entries, stride " + std::to_string(m_runStride) + ")";
        WriteTableLine();
    } else {
        // One or two rows: each as it is.
        m_line += NumberText(m_runFirst);
        WriteTableLine();
        if (m_runCount == 2) {
            m_line = m_runPrefix + NumberText(m_runLast);
            WriteTableLine();
        }
    }
    m_runCount = 0;
}

void TextPartPrinter::TableHeading(std::span<const Column> columns, bool rule) {
    m_line.assign(static_cast<size_t>(kLabelIndent), ' ');
    size_t position = kLabelIndent;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) PadTo(position);
        m_line += columns[i].heading;
        position += static_cast<size_t>(columns[i].width);
    }
    m_out.Write(m_line);
    m_out.LineBreaks(1);
    if (rule) {
        m_out.Write(DashRule());
        m_out.LineBreaks(1);
    }
}

void TextPartPrinter::Cells(std::span<const Column> columns, std::span<const Cell> cells, bool more) {
    if (!m_lineOpen) m_line.assign(static_cast<size_t>(kLabelIndent + kNestIndent * (m_items > 1 ? m_items - 1 : 0)), ' ');
    size_t position = kLabelIndent;
    for (size_t i = 0; i < cells.size() && i < columns.size(); ++i) {
        const Cell& cell = cells[i];
        if (cell.kind != Cell::Kind::Absent && i > 0) PadTo(position);
        switch (cell.kind) {
            case Cell::Kind::Hex:
                m_line += HexNumber(cell.number);
                if (!cell.text.empty()) (m_line += " (").append(cell.text) += ')';
                break;
            case Cell::Kind::Number: m_line += std::to_string(cell.number); break;
            case Cell::Kind::Signed:
                m_line += std::to_string(static_cast<int64_t>(cell.number));
                if (!cell.text.empty()) (m_line += " (").append(cell.text) += ')';
                break;
            case Cell::Kind::Text: m_line += cell.text; break;
            case Cell::Kind::ImageText:
            case Cell::Kind::Converted: m_line += m_out.ImageText(cell.text); break;
            case Cell::Kind::Absent: break;
        }
        position += static_cast<size_t>(columns[i].width);
    }
    m_lineOpen = more;
    if (more) return;
    m_out.Write(m_line);
    m_out.LineBreaks(1);
}

void TextPartPrinter::TextBlock(std::string_view key, std::string_view bytes) {
    FieldRow(Label(key), std::to_string(bytes.size()) + " bytes", {});
    size_t start = 0;
    while (start < bytes.size() && !m_out.Stopped()) {
        size_t end = bytes.find('\n', start);
        size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
        if (end == std::string_view::npos) end = bytes.size();
        // A CR LF line end is the line's end, not a control byte in it.
        if (end > start && next > end && bytes[end - 1] == '\r') --end;
        m_line.assign(static_cast<size_t>(kLabelIndent + m_indent + kNestIndent), ' ');
        AppendEscaped(m_line, bytes.substr(start, end - start));
        m_out.Write(m_line);
        m_out.LineBreaks(1);
        start = next;
    }
    m_out.LineBreaks(1);
}

void TextPartPrinter::AppendCell(std::string& text, const Cell& cell) {
    switch (cell.kind) {
        case Cell::Kind::Hex: text += HexNumber(cell.number); break;
        case Cell::Kind::Number: text += std::to_string(cell.number); break;
        case Cell::Kind::Signed: text += std::to_string(static_cast<int64_t>(cell.number)); break;
        case Cell::Kind::Text: text += cell.text; break;
        case Cell::Kind::ImageText:
        case Cell::Kind::Converted: text += m_out.ImageText(cell.text); break;
        case Cell::Kind::Absent: break;
    }
}

void TextPartPrinter::EndTable() {
    FlushRun();
    m_columns = {};
    if (m_form == Form::Plain) m_out.LineBreaks(1);
}

}  // namespace tabrix
