/*
 * Turns the part printer's calls into members of the JSON document, with a stack of frames for the
 * objects and arrays it opens. Each frame records whether it is an object, whether its opening was
 * written, and whether it was cut short. Pop closes only frames that were written, so the brackets
 * always match. Keys are written only when the innermost frame is an object, or when no frame is
 * open, so the same calls give bare values inside an array. Before entries and long texts the
 * printer asks the JsonWriter for room, and a refusal marks every open frame truncated.
 */
#include "report/json_part_printer.h"

#include "report/text_columns.h"
#include "report/utf8_text.h"

namespace tabrix {

namespace {
// Texts longer than this are measured against the ceiling before they are
// written: the entry margin covers any shorter one.
constexpr size_t kLongText = 1024;
// The most one byte of a text can grow to once escaped ("\u00XX").
constexpr size_t kEscapedByte = 6;
}  // namespace

// A refusal flags every frame on the stack, so each later Pop writes its own truncated mark on the
// way out.
bool JsonPartPrinter::RoomForEntry() {
    if (!m_json.RoomForEntry()) {
        // Every object still open was cut short.
        for (Frame& frame : m_frames) frame.truncated = true;
        return false;
    }
    return true;
}

// Texts under kLongText fit inside the writer's entry margin. A longer one asks for its worst
// escaped size: a 2000-byte text asks for 12000 bytes above the margin.
bool JsonPartPrinter::RoomFor(size_t size) {
    if (size < kLongText) return RoomForEntry();
    if (!m_json.RoomFor(size * kEscapedByte)) {
        for (Frame& frame : m_frames) frame.truncated = true;
        return false;
    }
    return true;
}

// Inside an array the key is dropped, so the value becomes a bare element. With no frame open, the
// key goes into the document's own object.
void JsonPartPrinter::Key(std::string_view key) {
    if (m_frames.empty() || m_frames.back().object) m_json.Key(key);
}

// A frame is pushed even when nothing is written, so every Begin still pairs with exactly one Pop.
// A kept list needs a written object parent that has keepShape set.
void JsonPartPrinter::Push(bool object, std::string_view key) {
    // A list opened in an object that keeps its shape is written even once
    // the document is cut: it stays empty.
    bool kept = !object && !m_frames.empty() && m_frames.back().keepShape && m_frames.back().written;
    bool write = Open() || kept;
    if (write) {
        Key(key);
        if (object)
            m_json.StartObject();
        else
            m_json.StartArray();
    }
    m_frames.push_back(Frame{object, write});
}

// Copied before pop_back, because the frame is still read after it leaves the stack.
void JsonPartPrinter::Pop() {
    if (m_frames.empty()) return;
    Frame frame = m_frames.back();
    m_frames.pop_back();
    // Remarks gathered inside this frame are dropped by shrinking m_remarks back to where the
    // frame began.
    if (frame.gathering) m_remarks.resize(frame.remarkStart);
    if (!frame.written) return;
    if (frame.object) {
        // keepShape objects always carry the member, as false when nothing was cut. Other objects
        // carry it only when they were cut.
        if (frame.truncated || frame.keepShape) {
            m_json.Key("truncated");
            m_json.Bool(frame.truncated);
        }
        m_json.EndObject();
    } else {
        m_json.EndArray();
        // A list part has no object of its own to carry the mark.
        if (frame.truncated && m_frames.empty() && Open()) {
            m_scratch.assign(m_partKey);
            m_scratch += "_truncated";
            m_json.Key(m_scratch);
            m_json.Bool(true);
        }
    }
}

// The stack and the remarks are reset, so nothing left over from the previous part leaks into this
// one. The key is kept for the list-part truncated mark.
void JsonPartPrinter::BeginPart(std::string_view, std::string_view key) {
    m_frames.clear();
    m_remarks.clear();
    m_partKey.assign(key);
    Push(true, key);
}

void JsonPartPrinter::BeginListPart(std::string_view, std::string_view key) {
    m_frames.clear();
    m_remarks.clear();
    m_partKey.assign(key);
    Push(false, key);
}

// Closes whatever the part left open, innermost first, so each frame writes its truncated mark
// before its parent does.
void JsonPartPrinter::EndPart() {
    while (!m_frames.empty()) Pop();
}

void JsonPartPrinter::BeginGroup(std::string_view key, std::string_view) { Push(true, key); }
void JsonPartPrinter::EndGroup() { Pop(); }
void JsonPartPrinter::BeginList(std::string_view key, std::string_view) { Push(false, key); }
void JsonPartPrinter::EndList() { Pop(); }

// The answer is not checked here. A refusal has already marked the open frames truncated, and the
// item's frame is pushed either way, so EndItem stays matched.
void JsonPartPrinter::BeginItem(std::string_view) {
    // An item is an entry of a list that may be long: it must fit.
    if (Open()) RoomForEntry();
    Push(true, {});
}

void JsonPartPrinter::EndItem() { Pop(); }

// The remark is gathered before the Open check, so remarks are still collected once output has
// stopped.
void JsonPartPrinter::Hex(std::string_view key, uint64_t value, std::string_view remark) {
    Gather(key, remark);
    if (!Open()) return;
    Key(key);
    m_json.Uint64(value);
}

// The label has no place in JSON; only the number is written.
void JsonPartPrinter::HexLabelled(std::string_view key, std::string_view, uint64_t value, std::string_view remark) {
    Hex(key, value, remark);
}

// A number and a hexadecimal value look the same in JSON: both are written as an unsigned integer.
void JsonPartPrinter::Number(std::string_view key, uint64_t value, std::string_view remark) {
    Hex(key, value, remark);
}

// The precision argument is ignored; RapidJSON chooses the digits itself.
void JsonPartPrinter::Real(std::string_view key, double value, int) {
    if (!Open()) return;
    Key(key);
    m_json.Double(value);
}

void JsonPartPrinter::Bool(std::string_view key, bool value) {
    if (!Open()) return;
    Key(key);
    m_json.Bool(value);
}

void JsonPartPrinter::Text(std::string_view key, std::string_view text) {
    if (!Open() || !RoomFor(text.size())) return;
    Key(key);
    m_json.String(text);
}

// The room asked for is three times the byte count, before the long-text test in RoomFor is
// applied.
void JsonPartPrinter::ImageText(std::string_view key, std::string_view bytes) {
    if (!Open() || !RoomFor(bytes.size() * 3)) return;
    WriteImageText(key, bytes);
}

// In an array the text gets its replacements but no key_hex companion, since there is no key to
// derive one from.
void JsonPartPrinter::WriteImageText(std::string_view key, std::string_view bytes) {
    if (!m_frames.empty() && !m_frames.back().object) {
        // In a list there is no key for the bytes to go under.
        m_scratch.clear();
        AppendUtf8Replaced(m_scratch, bytes);
        m_json.String(m_scratch);
        return;
    }
    m_json.Name(key, bytes);
}

void JsonPartPrinter::ConvertedText(std::string_view key, std::string_view text, std::string_view original) {
    // Room is asked for the text plus two hex characters for each original byte.
    if (!Open() || !RoomFor(text.size() + original.size() * 2)) return;
    Key(key);
    m_json.String(text);
    // An empty original, or a bare value inside an array, gets no key_hex member.
    if (original.empty() || (!m_frames.empty() && !m_frames.back().object)) return;
    m_scratch.assign(key);
    m_scratch += "_hex";
    m_json.Key(m_scratch);
    m_scratch.clear();
    AppendHexBytes(m_scratch, original);
    m_json.String(m_scratch);
}

// Each byte becomes two hex characters, which is why the room asked for is twice the size.
void JsonPartPrinter::Bytes(std::string_view key, std::span<const uint8_t> bytes) {
    if (!Open() || !RoomFor(bytes.size() * 2)) return;
    Key(key);
    m_scratch.clear();
    AppendHexBytes(m_scratch, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    m_json.String(m_scratch);
}

// The remark of every applying entry is gathered, even when nothing is written.
void JsonPartPrinter::Flags(std::string_view key, uint64_t value, std::span<const NamedValue> table) {
    for (const NamedValue& entry : table)
        if (FlagApplies(entry, value)) Gather(key, entry.remark);
    if (!Open()) return;
    Key(key);
    m_json.Uint64(value);
    // Inside an array only the number is written; the key_flags array of names needs a key.
    if (!m_frames.empty() && !m_frames.back().object) return;
    m_scratch.assign(key);
    m_scratch += "_flags";
    m_json.Key(m_scratch);
    m_json.StartArray();
    for (const NamedValue& entry : table)
        if (FlagApplies(entry, value)) m_json.String(entry.name);
    m_json.EndArray();
}

// A value with no entry in the table gets neither a remark nor a key_name member.
void JsonPartPrinter::Enum(std::string_view key, uint64_t value, std::span<const NamedValue> table) {
    const NamedValue* entry = FindNamedValue(table, value);
    if (entry) Gather(key, entry->remark);
    if (!Open()) return;
    Key(key);
    m_json.Uint64(value);
    if (!entry || (!m_frames.empty() && !m_frames.back().object)) return;
    m_scratch.assign(key);
    m_scratch += "_name";
    m_json.Key(m_scratch);
    m_json.String(entry->name);
}

// The mark is stored on a frame; Pop writes it when that frame closes.
void JsonPartPrinter::Truncated(std::string_view) {
    // The innermost object says so; from inside a list, the one holding it.
    for (auto frame = m_frames.rbegin(); frame != m_frames.rend(); ++frame) {
        if (frame->object) {
            frame->truncated = true;
            return;
        }
    }
    // No object open: a list part, marked beside its array.
    if (!m_frames.empty()) m_frames.front().truncated = true;
}

// A keyless table inside an array writes its rows straight into that array, and EndTable then has
// nothing to pop. Any other table opens its own array under key.
void JsonPartPrinter::BeginTable(std::string_view key, std::string_view, std::span<const Column> columns) {
    m_columns = columns;
    m_tableInList = key.empty() && !m_frames.empty() && !m_frames.back().object;
    if (!m_tableInList) Push(false, key);
}

// One object per row, each cell under its column's key. Cells beyond the columns, and columns
// beyond the cells, are skipped. Absent cells leave no member at all.
void JsonPartPrinter::Row(std::span<const Cell> cells) {
    if (!Open() || !RoomForEntry()) return;
    m_json.StartObject();
    for (size_t i = 0; i < cells.size() && i < m_columns.size(); ++i) {
        const Cell& cell = cells[i];
        switch (cell.kind) {
            case Cell::Kind::Hex:
            case Cell::Kind::Number:
                m_json.Key(m_columns[i].key);
                m_json.Uint64(cell.number);
                break;
            case Cell::Kind::Text:
                m_json.Key(m_columns[i].key);
                m_json.String(cell.text);
                break;
            case Cell::Kind::ImageText: m_json.Name(m_columns[i].key, cell.text); break;
            case Cell::Kind::Converted: CellValue(m_columns[i].key, cell); break;
            case Cell::Kind::Absent: break;
        }
    }
    m_json.EndObject();
}

// For Number and Hex cells, a non-empty text becomes key_name. For Converted cells, the original
// bytes become key_hex in hexadecimal.
void JsonPartPrinter::CellValue(std::string_view key, const Cell& cell) {
    // Inside a list the cells are bare values: no key, no companions.
    bool inList = !m_frames.empty() && !m_frames.back().object;
    auto companion = [&](std::string_view suffix, std::string_view value, bool hex) {
        if (inList || value.empty()) return;
        m_scratch.assign(key);
        m_scratch += suffix;
        m_json.Key(m_scratch);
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

// JSON has no heading row; the keys in each row stand for it.
void JsonPartPrinter::TableHeading(std::span<const Column>, bool) {}

// Each keyed column becomes a member of the open frame; keyless columns are skipped. A long cell
// that finds no room stops all the cells after it.
void JsonPartPrinter::Cells(std::span<const Column> columns, std::span<const Cell> cells, bool) {
    if (!Open()) return;
    for (size_t i = 0; i < cells.size() && i < columns.size(); ++i) {
        if (columns[i].key.empty()) continue;
        size_t size = cells[i].text.size() + cells[i].original.size() * 2;
        if (size >= kLongText && !RoomFor(size)) return;
        CellValue(columns[i].key, cells[i]);
    }
}

// A block of text from the image is written the same way as any other image text.
void JsonPartPrinter::TextBlock(std::string_view key, std::string_view bytes) { ImageText(key, bytes); }

// The column span is cleared so that nothing outlives the caller's table.
void JsonPartPrinter::EndTable() {
    if (!m_tableInList) Pop();
    m_tableInList = false;
    m_columns = {};
}

}  // namespace tabrix
