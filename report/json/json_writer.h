// The JSON report's writer: RapidJSON's streaming Writer, which escapes
// every string itself, over a small buffer that is handed to the report
// writer piece by piece. Nothing of a table is kept: each entry is written
// as it is read, so memory stays flat however long the tables are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "report/text/text_columns.h"

namespace tabrix {

class JsonWriter {
public:
    explicit JsonWriter(ReportWriter& out);
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void StartObject() { m_json.StartObject(); }
    void EndObject() { m_json.EndObject(); }
    void StartArray() { m_json.StartArray(); }
    void EndArray() { m_json.EndArray(); }
    // Inline: a long table writes a key for every cell.
    void Key(std::string_view key) { m_json.Key(key.data(), static_cast<rapidjson::SizeType>(key.size())); }
    void Uint(uint32_t value) { m_json.Uint(value); }
    void Uint64(uint64_t value) { m_json.Uint64(value); }
    void Int64(int64_t value) { m_json.Int64(value); }
    void Bool(bool value) { m_json.Bool(value); }
    void Double(double value) { m_json.Double(value); }
    void Null() { m_json.Null(); }
    // A number under its key.
    void Field(std::string_view key, uint32_t value) {
        Key(key);
        Uint(value);
    }
    // A text of the program's own, which is UTF-8.
    void String(std::string_view text);
    // A text taken from the image, under key: the text with bytes that are
    // not UTF-8 replaced, and then key_hex with the bytes when any was.
    void Name(std::string_view key, std::string_view bytes);

    // Whether one more table entry fits below the ceiling together with
    // everything that closes the document. Once it answers false, the
    // caller closes its open tables, marks them truncated and writes no
    // more entries; the document is cut.
    bool RoomForEntry();
    // The same for an entry of about size bytes more than the margin.
    bool RoomFor(uint64_t size);
    bool Cut() const { return m_cut; }
    // How many bytes the document holds so far.
    uint64_t Written() const;
    // How many more bytes fit above the entry margin; 0 when none do.
    uint64_t RoomAboveMargin() const;
    // The room RoomForEntry keeps: an entry let in may write this much,
    // less the closing of what is open, without another look.
    static uint64_t EntryMargin();

    // Ends the document with a line break and hands everything to the
    // report writer; a cut document makes the report writer say Cut.
    void EndDocument();

private:
    void Drain();

    ReportWriter& m_out;
    rapidjson::StringBuffer m_buffer;
    rapidjson::Writer<rapidjson::StringBuffer> m_json;
    std::string m_name;  // scratch for Name
    bool m_cut = false;
};

}  // namespace tabrix
