/*
 * Test helpers that turn image bytes into report text and build the exact text a report is
 * expected to hold. ScratchDir makes a fresh folder with mkdtemp and deletes it with everything in
 * it when destroyed. RunToText uses one to write the image, run RunReport into a second file and
 * read that file back. Pad, Row, FieldRow, Banner and PartHead rebuild the report's CR LF layout:
 * labels padded to 41 columns, values to 34, and 125-wide rules.
 */
#include "tests/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace tabrix::testing {

ScratchDir::ScratchDir() {
    // mkdtemp overwrites the trailing "XXXXXX" in place, so the pattern string's own buffer
    // receives the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "tabrix-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

ScratchDir::~ScratchDir() {
    // The error_code overload keeps the destructor from throwing when the folder cannot be
    // removed.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string Pad(const std::string& text, size_t width) {
    // Texts as wide as width or wider come back unchanged; Pad("ab", 5) gives "ab" and three
    // spaces.
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

std::string Row(const std::string& label, const std::string& value, const std::string& remark) {
    // The label takes 41 columns and the value 34, so a short label and value put the remark at
    // column 75.
    return Pad(label, 41) + Pad(value, 34) + remark;
}

std::string FieldRow(const std::string& label, const std::string& value, const std::string& remark) {
    // The first CR LF ends the row; the second is the empty line behind it.
    return Row(label, value, remark) + "\r\n\r\n";
}

std::string FieldHeading() { return "  Name                                   Value                             Remarks"; }

std::string PartHead(const std::string& title) { return Banner(title) + FieldHeading() + "\r\n" + Dashes() + "\r\n\r\n"; }

Bytes RandomBytes(uint32_t seed, size_t count) {
    // mt19937's output is fixed by the standard; distributions are not.
    std::mt19937 generator(seed);
    Bytes bytes(count);
    // Only the low 8 bits of each 32-bit draw are kept, so no library-specific distribution is
    // involved.
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator() & 0xFF);
    return bytes;
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

std::string TemporaryFilesIn(const std::string& folder) {
    std::string names;
    // rfind with position 0 matches only a name that begins with ".tabrix-".
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".tabrix-", 0) == 0) names += entry.path().filename().string() + " ";
    return names;
}

std::string ReadText(const std::string& path) {
    // In one read: a byte at a time costs seconds for the reports of the
    // ceiling's size.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

namespace {
std::string RunToText(const Bytes& image, uint32_t sections, LayoutChoice layout, RunResult* result,
                      const std::string& fileName, ReportFormat format) {
    ScratchDir dir;
    std::string input = dir.Path(fileName);
    std::string output = dir.Path("report.txt");
    WriteBytes(input, image);
    RunResult run = RunReport(input.c_str(), output.c_str(), sections, format, layout);
    // A null result pointer throws the outcome away.
    if (result) *result = run;
    // A missing output file and an empty report both give "", so callers must read RunResult to
    // tell them apart.
    return FileExists(output) ? ReadText(output) : std::string();
}
}  // namespace

std::string ReportOf(const Bytes& image, uint32_t sections, RunResult* result, const std::string& fileName,
                     ReportFormat format) {
    return RunToText(image, sections, LayoutChoice::Pe32, result, fileName, format);
}

std::string ReportOf(const Bytes& image, uint32_t sections, LayoutChoice layout, RunResult* result,
                     const std::string& fileName, ReportFormat format) {
    return RunToText(image, sections, layout, result, fileName, format);
}

std::string HexOf(const std::string& text) {
    std::string hex;
    char digits[3];
    for (unsigned char c : text) {
        // The buffer holds two digits and the terminator; reading each byte as unsigned char makes
        // 0xC3 print as "c3".
        std::snprintf(digits, sizeof digits, "%02x", c);
        hex += digits;
    }
    return hex;
}

std::string Equals() { return std::string(125, '='); }
std::string Dashes() { return std::string(125, '-'); }

std::string Banner(const std::string& title) {
    std::string indent(56, ' ');
    // The frame is one '=' per title character, so "DOS HEADER" gets ten.
    std::string frame(title.size(), '=');
    return "\r\n\r\n\r\n" + Equals() + "\r\n" + indent + frame + "\r\n" + indent + title + "\r\n" + indent +
           frame + "\r\n" + Equals() + "\r\n\r\n";
}

std::string CrLf(std::initializer_list<std::string> lines) {
    std::string text;
    size_t i = 0;
    for (const std::string& line : lines) {
        text += line;
        // The separator goes only between lines, so an empty list gives "" and one line gives
        // itself.
        if (++i < lines.size()) text += "\r\n";
    }
    return text;
}

}  // namespace tabrix::testing
