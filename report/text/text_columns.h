// The text report's columns: the writer with its size ceiling, and the
// primitives every byte of the text comes from: line breaks, rules,
// banner, part end, headings and the column formatters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "image/image_file.h"
#include "report/report_status.h"

namespace tabrix {

namespace platform {
class File;
}

constexpr int kRuleWidth = 125;
constexpr int kTitleIndent = 56;
constexpr int kNameColumnWidth = 41;
constexpr int kValueColumnWidth = 34;   // field rows
constexpr int kExportNameColumnWidth = 68;
constexpr int kImportNameColumnWidth = 66;
constexpr int kRemarkIndent = kNameColumnWidth + kValueColumnWidth;

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kFieldHeading =
    "  Name                                   Value                             Remarks";

std::string_view EqualsRule();
std::string_view DashRule();

// Gathers the report and writes it out in large pieces, to a file or to
// the end of a string in memory. Once the ceiling is reached (or a write
// fails) it takes nothing more, and the parts stop at their next look at
// Stopped().
class ReportWriter {
public:
    ReportWriter(platform::File& out, uint64_t ceiling = kReportCeiling);
    ReportWriter(std::string& memory, uint64_t ceiling = kReportCeiling);
    ~ReportWriter();
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    void Write(std::string_view text);
    void LineBreaks(int count);
    void Spaces(int count);
    // A three-column row built in place, as the row formatters build it.
    void WriteRow(std::string_view first, std::string_view second, size_t secondWidth, std::string_view third);

    // On a terminal, texts taken from the image (and the file's own name)
    // could move the cursor or retitle the window: ImageText then shows
    // their control bytes escaped. Off by default: files and pipes get
    // the bytes as they stand.
    void EscapeImageTexts(bool escape) { m_escapeImageTexts = escape; }
    // text, or its escaped form while escaping is on; the view lasts until
    // the next call.
    std::string_view ImageText(std::string_view text);

    bool Stopped() const { return m_cut || m_failed; }
    // Bytes taken so far, and the most that will be taken.
    uint64_t Accepted() const { return m_accepted; }
    uint64_t Ceiling() const { return m_ceiling; }
    // For a report that ended itself short of the ceiling (a JSON document
    // closed early): Finish says Cut, and nothing more is taken.
    void MarkCut() { m_cut = true; }
    // Writes out what is gathered and says how the report went.
    ReportStatus Finish();

    // For a gathered report: once the gathered text would pass limit
    // bytes, awaitTurn is called, and the text then goes to out, followed
    // by the rest of the report, so that a large report waiting for its
    // turn holds no more than limit bytes.
    void HandOffPast(size_t limit, platform::File& out, std::function<void()> awaitTurn);

private:
    void Flush();

    platform::File* m_file = nullptr;
    std::string* m_memory = nullptr;
    size_t m_handOffLimit = 0;
    platform::File* m_handOffTo = nullptr;
    std::function<void()> m_awaitTurn;
    std::string m_buffer;
    std::string m_row;
    std::string m_escaped;
    uint64_t m_accepted = 0;
    uint64_t m_ceiling;
    bool m_cut = false;
    bool m_failed = false;
    bool m_escapeImageTexts = false;
};

// Control bytes written as "\x1b": C0 controls and DEL, and the C1 controls
// in their UTF-8 form (0xC2 0x80 to 0xC2 0x9F), which terminals obey too.
// Every other byte stays; a text without control bytes comes back as is.
void AppendEscaped(std::string& out, std::string_view text);

// Opens a part: three line breaks, the equals rule and the title framed
// by '=' lines exactly as long as the title, all at the title indent.
void WriteBanner(ReportWriter& out, std::string_view title);
// Closes a part: a line break and the equals rule, no line break after.
void WritePartEnd(ReportWriter& out);
// The field heading, a line break, the dash rule and one empty line: the
// head of every field table.
void WriteFieldHeadingBlock(ReportWriter& out);

// "0X%x": capital X, lowercase digits, no leading zeros; 64-bit values
// print the same way.
std::string HexNumber(uint64_t value);
// "0x%x", the DOS header's style.
std::string DosHexNumber(uint32_t value);

// Three columns: the first text padded to 41, the second to 34, then the
// remark (a single space when there is none) and a line break. A text
// wider than its column gets no padding and the next column follows.
std::string FormatFieldRow(std::string_view name, std::string_view value);
std::string FormatFieldRow(std::string_view name, std::string_view value, std::string_view remark);
// The label and value columns of a field row, padded to where the remark
// column starts, with nothing after them.
std::string FormatFieldColumns(std::string_view label, std::string_view value);
// The same with second columns of 68 and 66 characters.
std::string FormatExportRow(std::string_view first, std::string_view second, std::string_view third);
std::string FormatImportRow(std::string_view first, std::string_view second, std::string_view third);

// The export and import rows written straight to the report, for the long
// tables: the same bytes as writing FormatExportRow / FormatImportRow.
void WriteExportRow(ReportWriter& out, std::string_view first, std::string_view second, std::string_view third);
void WriteImportRow(ReportWriter& out, std::string_view first, std::string_view second, std::string_view third);

// "%d Bytes" below 1 KB, else "%f KB", "%f MB" or "%f GB".
std::string FormatFileSize(uint32_t size);

}  // namespace tabrix
