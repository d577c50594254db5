/*
 * Gathers every byte of the text report through ReportWriter, which buffers Write calls, clips
 * them at the ceiling, and flushes large pieces either to a file or onto a string in memory. A
 * gathered report can be handed over to a file once it would pass a limit. The row, banner, rule
 * and number helpers here only build strings or call Write. So the ceiling and the stopped state
 * govern all output, and Finish (or the destructor) must run for the last buffered bytes to go
 * out.
 */
#include "report/text/text_columns.h"

#include <algorithm>
#include <cstdio>

#include "platform/file_api.h"

namespace tabrix {

namespace {
// Write flushes once the buffer holds at least this many bytes.
constexpr size_t kFlushSize = 64 * 1024;
const std::string kEqualsRule(kRuleWidth, '=');
const std::string kDashRule(kRuleWidth, '-');

// A text as wide as or wider than its column gets no padding, so a 45-character label in the 41
// column runs straight into the value.
void AppendPadded(std::string& row, std::string_view text, size_t width) {
    row.append(text);
    if (text.size() < width) row.append(width - text.size(), ' ');
}

void AppendThreeColumns(std::string& row, std::string_view first, std::string_view second, size_t secondWidth,
                        std::string_view third) {
    AppendPadded(row, first, kNameColumnWidth);
    AppendPadded(row, second, secondWidth);
    row.append(third);
    row.append(kLineBreak);
}

std::string ThreeColumns(std::string_view first, std::string_view second, size_t secondWidth,
                         std::string_view third) {
    std::string row;
    // Only an estimate: a first column wider than kNameColumnWidth or a wide second column makes
    // the string grow.
    row.reserve(kNameColumnWidth + secondWidth + third.size() + kLineBreak.size());
    AppendThreeColumns(row, first, second, secondWidth, third);
    return row;
}

// Lowercase hexadecimal digits after a two-character prefix, no leading
// zeros: what "0X%x" and "0x%x" print.
std::string PrefixedHex(char x, uint64_t value) {
    // Sixteen digits cover any 64-bit value. The do-while gives zero one digit, so 0 prints as
    // "0X0". Digits come out least significant first: 0x1A3 yields '3','a','1', reversed below
    // into "0X1a3".
    char digits[16];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    // Index 0 is already the leading '0'; only index 1 takes the X or x.
    std::string text(static_cast<size_t>(count) + 2, '0');
    text[1] = x;
    for (int i = 0; i < count; ++i) text[static_cast<size_t>(i) + 2] = digits[count - 1 - i];
    return text;
}
}  // namespace

std::string_view EqualsRule() { return kEqualsRule; }
std::string_view DashRule() { return kDashRule; }

ReportWriter::ReportWriter(platform::File& out, uint64_t ceiling)
    : m_file(&out), m_ceiling(ceiling), m_failed(!out.IsOpen()) {
    m_buffer.reserve(kFlushSize + 4096);
}

ReportWriter::ReportWriter(std::string& memory, uint64_t ceiling) : m_memory(&memory), m_ceiling(ceiling) {
    m_buffer.reserve(kFlushSize + 4096);
}

// Flushing here keeps buffered bytes from being lost when Finish is never called; the status is
// then not reported.
ReportWriter::~ReportWriter() { Flush(); }

void ReportWriter::Write(std::string_view text) {
    if (Stopped()) return;
    // The ceiling bounds a report that a damaged image would make endless;
    // the file keeps exactly the bytes below it.
    uint64_t room = m_ceiling - m_accepted;
    if (text.size() > room) {
        text = text.substr(0, static_cast<size_t>(room));
        m_cut = true;
    }
    m_buffer.append(text);
    m_accepted += text.size();
    if (m_buffer.size() >= kFlushSize) Flush();
}

void ReportWriter::LineBreaks(int count) {
    for (int i = 0; i < count; ++i) Write(kLineBreak);
}

void ReportWriter::Spaces(int count) {
    // Spaces(300) writes pieces of 125, 125 and 50; a count of zero or below writes nothing.
    static const std::string kSpaces(kRuleWidth, ' ');
    while (count > 0) {
        int piece = std::min<int>(count, kRuleWidth);
        Write(std::string_view(kSpaces).substr(0, static_cast<size_t>(piece)));
        count -= piece;
    }
}

void ReportWriter::WriteRow(std::string_view first, std::string_view second, size_t secondWidth,
                            std::string_view third) {
    // m_row is reused for every row rather than built anew as ThreeColumns does.
    m_row.clear();
    AppendThreeColumns(m_row, first, second, secondWidth, third);
    Write(m_row);
}

std::string_view ReportWriter::ImageText(std::string_view text) {
    if (!m_escapeImageTexts) return text;
    m_escaped.clear();
    AppendEscaped(m_escaped, text);
    return m_escaped;
}

void ReportWriter::HandOffPast(size_t limit, platform::File& out, std::function<void()> awaitTurn) {
    m_handOffLimit = limit;
    m_handOffTo = &out;
    m_awaitTurn = std::move(awaitTurn);
}

void ReportWriter::Flush() {
    // Hand-off happens only for a memory report, once, when memory plus buffer would pass the
    // limit. The gathered text is written before the buffer so the file gets the bytes in order,
    // and clearing m_memory sends this buffer and all later ones to the file.
    if (m_memory && m_handOffTo && m_memory->size() + m_buffer.size() > m_handOffLimit) {
        m_awaitTurn();
        m_file = m_handOffTo;
        m_handOffTo = nullptr;
        if (!m_file->Write(m_memory->data(), static_cast<uint32_t>(m_memory->size()))) m_failed = true;
        m_memory->clear();
        m_memory = nullptr;
    }
    // After a failure the buffer is cleared without being written.
    if (!m_buffer.empty() && !m_failed) {
        if (m_memory)
            m_memory->append(m_buffer);
        else if (!m_file->Write(m_buffer.data(), static_cast<uint32_t>(m_buffer.size())))
            m_failed = true;
    }
    m_buffer.clear();
}

ReportStatus ReportWriter::Finish() {
    Flush();
    // A failed write outranks a cut.
    if (m_failed) return ReportStatus::WriteFailed;
    return m_cut ? ReportStatus::Cut : ReportStatus::Written;
}

void AppendEscaped(std::string& out, std::string_view text) {
    auto appendHex = [&out](unsigned char byte) {
        out += "\\x";
        out += "0123456789abcdef"[byte >> 4];
        out += "0123456789abcdef"[byte & 0xF];
    };
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        // C0 controls and DEL become "\xNN" with lowercase digits, e.g. ESC becomes "\x1b".
        if (byte < 0x20 || byte == 0x7F) {
            appendHex(byte);
        } else if (byte == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
            appendHex(byte);
            appendHex(static_cast<unsigned char>(text[++i]));
        } else {
            out += text[i];
        }
    }
}

void WriteBanner(ReportWriter& out, std::string_view title) {
    // The frame lines are exactly as long as the title.
    std::string frame(title.size(), '=');
    out.LineBreaks(3);
    out.Write(EqualsRule());
    out.LineBreaks(1);
    for (std::string_view line : {std::string_view(frame), title, std::string_view(frame)}) {
        out.Spaces(kTitleIndent);
        out.Write(line);
        out.LineBreaks(1);
    }
    out.Write(EqualsRule());
    out.LineBreaks(2);
}

void WritePartEnd(ReportWriter& out) {
    out.LineBreaks(1);
    out.Write(EqualsRule());
}

void WriteFieldHeadingBlock(ReportWriter& out) {
    out.Write(kFieldHeading);
    out.LineBreaks(1);
    out.Write(DashRule());
    out.LineBreaks(2);
}

std::string HexNumber(uint64_t value) { return PrefixedHex('X', value); }

std::string DosHexNumber(uint32_t value) { return PrefixedHex('x', value); }

std::string FormatFieldRow(std::string_view name, std::string_view value) {
    return ThreeColumns(name, value, kValueColumnWidth, " ");
}

std::string FormatFieldRow(std::string_view name, std::string_view value, std::string_view remark) {
    return ThreeColumns(name, value, kValueColumnWidth, remark);
}

std::string FormatFieldColumns(std::string_view label, std::string_view value) {
    // Built with an empty remark, then the trailing line break is cut off; when both texts fit
    // their columns the result is kRemarkIndent characters long.
    std::string columns = FormatFieldRow(label, value, "");
    columns.resize(columns.size() - kLineBreak.size());
    return columns;
}

std::string FormatExportRow(std::string_view first, std::string_view second, std::string_view third) {
    return ThreeColumns(first, second, kExportNameColumnWidth, third);
}

std::string FormatImportRow(std::string_view first, std::string_view second, std::string_view third) {
    return ThreeColumns(first, second, kImportNameColumnWidth, third);
}

void WriteExportRow(ReportWriter& out, std::string_view first, std::string_view second, std::string_view third) {
    out.WriteRow(first, second, kExportNameColumnWidth, third);
}

void WriteImportRow(ReportWriter& out, std::string_view first, std::string_view second, std::string_view third) {
    out.WriteRow(first, second, kImportNameColumnWidth, third);
}

std::string FormatFileSize(uint32_t size) {
    char text[64];
    int length;
    // Bands: below 1024 in bytes, up to 0xFFFFF in KB, up to 0x3FFFFFFF in MB, else GB. %f gives
    // six decimals, so 1536 prints "1.500000 KB" and 1048575 prints "1023.999023 KB".
    if (size < 1024u)
        length = std::snprintf(text, sizeof text, "%u Bytes", size);
    else if (size <= 0xFFFFFu)
        length = std::snprintf(text, sizeof text, "%f KB", size / 1024.0);
    else if (size <= 0x3FFFFFFFu)
        length = std::snprintf(text, sizeof text, "%f MB", size / 1048576.0);
    else
        length = std::snprintf(text, sizeof text, "%f GB", size / 1073741824.0);
    return std::string(text, static_cast<size_t>(length));
}

}  // namespace tabrix
