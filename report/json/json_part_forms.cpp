// The JSON side of the calls the header parts make: word arrays, file
// sizes, a part's presence, the remarks gathered into one object, and
// objects that keep their shape when cut.
#include "report/json/json_part_printer.h"

#include "report/text/text_columns.h"

namespace tabrix {

// Builds the key in m_scratch, so the returned view holds only until m_scratch is next written;
// for example, "Machine" with "_name" gives "Machine_name".
std::string_view JsonPartPrinter::KeyWith(std::string_view key, std::string_view suffix) {
    m_scratch.assign(key);
    m_scratch += suffix;
    return m_scratch;
}

void JsonPartPrinter::HexWords(std::string_view key, std::span<const uint16_t> words, std::string_view) {
    if (!Open()) return;
    Key(key);
    m_json.StartArray();
    for (uint16_t word : words) m_json.Uint(word);
    m_json.EndArray();
}

void JsonPartPrinter::FileSize(std::string_view key, std::optional<uint32_t> size, std::string_view) {
    if (!Open()) return;
    Key(key);
    if (size)
        m_json.Uint(*size);
    else
        m_json.Null();
    // The readable size goes beside the number, under key plus "_text", only in an object: in a
    // list there is no key for it.
    if (!InObject()) return;
    m_json.Key(KeyWith(key, "_text"));
    m_json.String(size ? FormatFileSize(*size) : "unavailable");
}

void JsonPartPrinter::Present(bool present) {
    if (present) {
        SayPresent();
        return;
    }
    // Absence is recorded only while the open part has not yet said whether it is present. Its
    // "present": false is written only if the part's object was written, and from then on Open is
    // false.
    if (m_presence != Presence::Unsaid || m_frames.empty()) return;
    if (m_frames.front().written) {
        m_json.Key("present");
        m_json.Bool(false);
    }
    m_presence = Presence::Absent;
}

void JsonPartPrinter::Gather(std::string_view key, std::string_view line) {
    if (line.empty() || m_frames.empty() || !m_frames.back().gathering) return;
    size_t at = m_remarkText.size();
    // Key and line are stored back to back, so the key starts at at and the line at at plus the
    // key's size.
    m_remarkText.append(key).append(line);
    m_remarks.push_back({at, key.size(), at + key.size(), line.size()});
}

void JsonPartPrinter::DropRemarks(size_t start) {
    if (start >= m_remarks.size()) return;
    m_remarkText.resize(m_remarks[start].key);
    m_remarks.resize(start);
}

void JsonPartPrinter::GatherRemarks() {
    if (m_frames.empty()) return;
    m_frames.back().gathering = true;
    // Remarks gathered before this index belong to an outer object and stay out of this one's.
    m_frames.back().remarkStart = m_remarks.size();
}

void JsonPartPrinter::Remarks() {
    if (m_frames.empty() || !m_frames.back().gathering) return;
    size_t start = m_frames.back().remarkStart;
    SayPresent();
    if (Open() && InObject()) {
        m_json.Key("remarks");
        m_json.StartObject();
        // A field's lines stand together: a new key starts each run.
        std::string_view previous;
        for (size_t i = start; i < m_remarks.size(); ++i) {
            const GatheredRemark& remark = m_remarks[i];
            std::string_view key = RemarkText(remark.key, remark.keySize);
            // Consecutive remarks with one key share an array: keys A, A, B give A with two lines
            // and B with one.
            if (i == start || key != previous) {
                if (i > start) m_json.EndArray();
                m_json.Key(key);
                m_json.StartArray();
                previous = key;
            }
            m_json.String(RemarkText(remark.line, remark.lineSize));
        }
        if (m_remarks.size() > start) m_json.EndArray();
        m_json.EndObject();
    }
    // The gathered remarks are dropped even when the document was cut and nothing was written.
    DropRemarks(start);
}

void JsonPartPrinter::KeepShape() {
    if (!m_frames.empty() && m_frames.back().object) m_frames.back().keepShape = true;
}

}  // namespace tabrix
