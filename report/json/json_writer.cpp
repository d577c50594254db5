#include "report/json/json_writer.h"

#include "report/utf8_text.h"

namespace tabrix {

namespace {
// Handed to the report writer, which gathers larger pieces for the file,
// once this much has gathered; small, so the buffer stays small too.
constexpr size_t kDrainSize = 4 * 1024;
// Room kept below the ceiling at every table entry: more than the largest
// entry (a 255-byte name escaped six bytes a byte, its hexadecimal copy
// and the numbers) together with the closing of every open table and of
// the document.
constexpr uint64_t kEntryMargin = 16 * 1024;
}  // namespace

JsonWriter::JsonWriter(ReportWriter& out) : m_out(out), m_json(m_buffer) {}

void JsonWriter::String(std::string_view text) {
    m_json.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void JsonWriter::Name(std::string_view key, std::string_view bytes) {
    Key(key);
    if (IsWellFormedUtf8(bytes)) {
        String(bytes);
        return;
    }
    m_name.clear();
    AppendUtf8Replaced(m_name, bytes);
    String(m_name);
    m_name.assign(key);
    m_name += "_hex";
    Key(m_name);
    m_name.clear();
    AppendHexBytes(m_name, bytes);
    String(m_name);
}

bool JsonWriter::RoomForEntry() { return RoomFor(0); }

uint64_t JsonWriter::Written() const { return m_out.Accepted() + m_buffer.GetSize(); }

uint64_t JsonWriter::EntryMargin() { return kEntryMargin; }

uint64_t JsonWriter::RoomAboveMargin() const {
    uint64_t used = Written() + kEntryMargin;
    return m_out.Ceiling() > used ? m_out.Ceiling() - used : 0;
}

bool JsonWriter::RoomFor(uint64_t size) {
    if (m_buffer.GetSize() >= kDrainSize) Drain();
    // A report writer that stopped taking bytes (a failed write) takes no
    // more entries either: the tables end as at the ceiling.
    if (m_out.Stopped()) m_cut = true;
    if (m_cut) return false;
    uint64_t written = Written();
    uint64_t margin = kEntryMargin + size;
    if (m_out.Ceiling() < margin || written > m_out.Ceiling() - margin) m_cut = true;
    return !m_cut;
}

void JsonWriter::Drain() {
    m_out.Write(std::string_view(m_buffer.GetString(), m_buffer.GetSize()));
    m_buffer.Clear();
}

void JsonWriter::EndDocument() {
    m_buffer.Put('\n');
    Drain();
    if (m_cut) m_out.MarkCut();
}

}  // namespace tabrix
