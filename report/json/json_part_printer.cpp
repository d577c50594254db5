#include "report/json/json_part_printer.h"

#include <algorithm>

#include "report/utf8_text.h"

namespace tabrix {

namespace {
// The most one byte of a text can grow to once escaped ("\u00XX").
constexpr size_t kEscapedByte = 6;
}  // namespace

bool JsonPartPrinter::MarkOpenFramesCut() {
    for (Frame& frame : m_frames) frame.truncated = true;
    return false;
}

bool JsonPartPrinter::AdmitEntry() {
    if (!RoomForEntry()) return false;
    m_admittedAt = m_json.Written();
    return true;
}

bool JsonPartPrinter::RoomFor(size_t size) {
    if (size < kLongText) {
        static_assert(kEntryBudget * 2 < 16 * 1024, "the budget leaves room for the closing");
        if (Open() && m_admittedAt != UINT64_MAX && m_json.Written() - m_admittedAt < kEntryBudget) return true;
        return RoomForEntry();
    }
    return m_json.RoomFor(size * kEscapedByte) || MarkOpenFramesCut();
}

void JsonPartPrinter::Key(std::string_view key) {
    SayPresent();
    if (InObject()) m_json.Key(key);
}

void JsonPartPrinter::SayPresent() {
    if (m_presence != Presence::Unsaid || m_frames.empty()) return;
    m_presence = Presence::Present;
    // A part begun keeps its shape even once the document is cut: its
    // presence, and its list, empty.
    bool write = m_frames.front().written;
    if (write) {
        m_json.Key("present");
        m_json.Bool(true);
    }
    if (m_listKey.empty()) return;
    if (write) {
        m_json.Key(m_listKey);
        m_json.StartArray();
    }
    m_frames.push_back(Frame{false, write});
}

void JsonPartPrinter::Push(bool object, std::string_view key) {
    SayPresent();
    // A list opened in an object that keeps its shape is written even once
    // the document is cut: it stays empty.
    bool kept = !object && !m_frames.empty() && m_frames.back().keepShape && m_frames.back().written &&
                m_presence != Presence::Absent;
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

void JsonPartPrinter::Pop() {
    if (m_frames.empty()) return;
    Frame frame = m_frames.back();
    m_frames.pop_back();
    if (frame.gathering) DropRemarks(frame.remarkStart);
    if (!frame.written) return;
    if (!frame.object) {
        m_json.EndArray();
        return;
    }
    // An absent part is {"present": false} and nothing more.
    bool absentPart = m_frames.empty() && m_presence == Presence::Absent;
    if ((frame.truncated || frame.keepShape) && !absentPart) {
        m_json.Key("truncated");
        m_json.Bool(frame.truncated);
    }
    m_json.EndObject();
}

void JsonPartPrinter::BeginPart(const PartHeading& part) {
    m_frames.clear();
    DropRemarks(0);
    m_listKey.assign(part.listKey);
    m_presence = Presence::Unsaid;
    // The part's own object; what it holds starts once the walk said
    // whether the structure is there, or gave its first content.
    bool write = Open();
    if (write) {
        m_json.Key(part.key);
        m_json.StartObject();
    }
    m_frames.push_back(Frame{true, write});
}

void JsonPartPrinter::EndPart() {
    SayPresent();
    while (!m_frames.empty()) Pop();
    m_presence = Presence::Unsaid;
}

void JsonPartPrinter::BeginGroup(std::string_view key, std::string_view) { Push(true, key); }
void JsonPartPrinter::EndGroup() { Pop(); }
void JsonPartPrinter::BeginList(std::string_view key, std::string_view) { Push(false, key); }
void JsonPartPrinter::EndList() { Pop(); }

void JsonPartPrinter::BeginItem(std::string_view) {
    SayPresent();
    // An item is an entry of a list that may be long: it must fit.
    if (Open()) AdmitEntry();
    Push(true, {});
}

void JsonPartPrinter::EndItem() { Pop(); }

void JsonPartPrinter::Hex(std::string_view key, uint64_t value, std::string_view remark, std::string_view) {
    Gather(key, remark);
    if (!Open()) return;
    Key(key);
    m_json.Uint64(value);
}

void JsonPartPrinter::Number(std::string_view key, uint64_t value, std::string_view remark) {
    Hex(key, value, remark);
}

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
    if (!Open()) return;
    bool fits = RoomFor(text.size());
    // Cut, an object keeps the key with an empty text (see ImageText).
    if (!fits && !InObject()) return;
    Key(key);
    m_json.String(fits ? text : std::string_view());
}

void JsonPartPrinter::ImageText(std::string_view key, std::string_view bytes, std::string_view label) {
    if (!Open()) return;
    // A text with a label of its own is a header's short field (a name read
    // into the string buffer, the input's file name): the entry margin
    // covers it, so it needs no room of its own.
    if (!label.empty() || RoomFor(bytes.size() * 3)) {
        WriteImageText(key, bytes);
        return;
    }
    // A text that does not fit is cut to what does (nothing, for a short
    // one), and its object is marked: the field stays, as the object's
    // shape may require it.
    if (!InObject()) return;
    uint64_t fits = m_json.RoomAboveMargin() / (kEscapedByte + 2);
    WriteImageText(key, bytes.substr(0, static_cast<size_t>(std::min<uint64_t>(fits, bytes.size()))));
}

void JsonPartPrinter::WriteImageText(std::string_view key, std::string_view bytes) {
    SayPresent();
    if (!InObject()) {
        // In a list there is no key for the bytes to go under.
        m_scratch.clear();
        AppendUtf8Replaced(m_scratch, bytes);
        m_json.String(m_scratch);
        return;
    }
    m_json.Name(key, bytes);
}

void JsonPartPrinter::ConvertedText(std::string_view key, std::string_view text, std::string_view original) {
    if (!Open()) return;
    if (RoomFor(text.size() + original.size() * 2)) {
        WriteConvertedText(key, text, original);
        return;
    }
    // Cut, an object keeps the key with an empty text (see ImageText).
    if (InObject()) WriteConvertedText(key, {}, {});
}

void JsonPartPrinter::WriteConvertedText(std::string_view key, std::string_view text, std::string_view original) {
    Key(key);
    m_json.String(text);
    if (original.empty() || !InObject()) return;
    m_json.Key(KeyWith(key, "_hex"));
    m_scratch.clear();
    AppendHexBytes(m_scratch, original);
    m_json.String(m_scratch);
}

void JsonPartPrinter::KeyedText(std::string_view keyText, std::string_view keyOriginal, std::string_view valueText,
                                std::string_view valueOriginal) {
    // Room for the whole entry first: an entry is never written without
    // its value.
    size_t size = keyText.size() + valueText.size() + (keyOriginal.size() + valueOriginal.size()) * 2;
    if (!Open() || !m_json.RoomFor(size * kEscapedByte)) {
        MarkOpenFramesCut();
        return;
    }
    Push(true, {});
    WriteConvertedText("key", keyText, keyOriginal);
    WriteConvertedText("value", valueText, valueOriginal);
    Pop();
}

void JsonPartPrinter::Bytes(std::string_view key, std::span<const uint8_t> bytes) {
    if (!Open() || !RoomFor(bytes.size() * 2)) return;
    Key(key);
    m_scratch.clear();
    AppendHexBytes(m_scratch, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    m_json.String(m_scratch);
}

void JsonPartPrinter::FlagValue(std::string_view key, uint64_t value, const SetFlags& set, std::string_view) {
    for (const NamedValue* entry : set)
        for (std::string_view line : entry->remark) Gather(key, line);
    if (!Open()) return;
    Key(key);
    m_json.Uint64(value);
    if (!InObject()) return;
    m_json.Key(KeyWith(key, "_flags"));
    m_json.StartArray();
    for (const NamedValue* entry : set) m_json.String(entry->name);
    m_json.EndArray();
}

void JsonPartPrinter::EnumValue(std::string_view key, uint64_t value, const NamedValue* entry, std::string_view) {
    if (entry)
        for (std::string_view line : entry->remark) Gather(key, line);
    if (!Open()) return;
    Key(key);
    m_json.Uint64(value);
    if (!entry || !InObject()) return;
    m_json.Key(KeyWith(key, "_name"));
    m_json.String(entry->name);
}

void JsonPartPrinter::TextBlock(std::string_view key, std::string_view bytes) { ImageText(key, bytes); }

void JsonPartPrinter::Truncated(std::string_view) {
    SayPresent();
    // The innermost object says so; from inside a list, the one holding it
    // (a list part's list: the part).
    for (auto frame = m_frames.rbegin(); frame != m_frames.rend(); ++frame) {
        if (frame->object) {
            frame->truncated = true;
            return;
        }
    }
}

}  // namespace tabrix
