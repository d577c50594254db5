// The JSON side of tables: each row an object keyed by the columns, in an
// array under the table's key (or, keyless in a list part, the list's own
// entries); cells of a nested table as fields of the open object.
#include "report/json/json_part_printer.h"

#include <algorithm>

#include "report/utf8_text.h"

namespace tabrix {

void JsonPartPrinter::BeginTable(std::string_view key, std::string_view, std::span<const Column> columns) {
    SayPresent();
    m_columns = columns;
    m_tableInList = key.empty() && !InObject();
    if (!m_tableInList) Push(false, key);
}

void JsonPartPrinter::Row(std::span<const Cell> cells) {
    if (!Open() || !RoomForEntry()) return;
    // Held apart from the members: the writer's calls cannot change them,
    // which the compiler cannot tell. Rows of a long table run millions
    // of times.
    JsonWriter& json = m_json;
    const Column* columns = m_columns.data();
    size_t count = std::min(cells.size(), m_columns.size());
    json.StartObject();
    for (size_t i = 0; i < count; ++i) {
        const Cell& cell = cells[i];
        switch (cell.kind) {
            case Cell::Kind::Hex:
            case Cell::Kind::Number:
                json.Key(columns[i].key);
                json.Uint64(cell.number);
                break;
            case Cell::Kind::Signed:
                json.Key(columns[i].key);
                json.Int64(static_cast<int64_t>(cell.number));
                break;
            case Cell::Kind::Text:
                json.Key(columns[i].key);
                json.String(cell.text);
                break;
            case Cell::Kind::ImageText: json.Name(columns[i].key, cell.text); break;
            case Cell::Kind::Converted: CellValue(columns[i].key, cell); break;
            case Cell::Kind::Absent: break;
        }
    }
    json.EndObject();
}

void JsonPartPrinter::CellValue(std::string_view key, const Cell& cell) {
    SayPresent();
    // Inside a list the cells are bare values: no key, no companions.
    bool inList = !InObject();
    auto companion = [&](std::string_view suffix, std::string_view value, bool hex) {
        if (inList || value.empty()) return;
        m_json.Key(KeyWith(key, suffix));
        m_scratch.clear();
        if (hex) {
            AppendHexBytes(m_scratch, value);
            m_json.String(m_scratch);
        } else {
            m_json.String(value);
        }
    };
    switch (cell.kind) {
        case Cell::Kind::Hex:
        case Cell::Kind::Number:
            Key(key);
            m_json.Uint64(cell.number);
            companion("_name", cell.text, false);
            break;
        case Cell::Kind::Signed:
            Key(key);
            m_json.Int64(static_cast<int64_t>(cell.number));
            companion("_name", cell.text, false);
            break;
        case Cell::Kind::Text:
            Key(key);
            m_json.String(cell.text);
            break;
        case Cell::Kind::ImageText:
            if (inList) {
                m_scratch.clear();
                AppendUtf8Replaced(m_scratch, cell.text);
                m_json.String(m_scratch);
            } else {
                m_json.Name(key, cell.text);
            }
            break;
        case Cell::Kind::Converted:
            Key(key);
            m_json.String(cell.text);
            companion("_hex", cell.original, true);
            break;
        case Cell::Kind::Absent: break;
    }
}

void JsonPartPrinter::Cells(std::span<const Column> columns, std::span<const Cell> cells, bool) {
    if (!Open()) return;
    for (size_t i = 0; i < cells.size() && i < columns.size(); ++i) {
        if (columns[i].key.empty()) continue;
        size_t size = cells[i].text.size() + cells[i].original.size() * 2;
        if (size >= kLongText && !RoomFor(size)) return;
        CellValue(columns[i].key, cells[i]);
    }
}

void JsonPartPrinter::EndTable() {
    if (!m_tableInList) Pop();
    m_tableInList = false;
    m_columns = {};
}

}  // namespace tabrix
