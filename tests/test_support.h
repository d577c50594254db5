// Files and reports for the tests: a scratch folder, byte files, and the
// whole road from image bytes to report text.
#pragma once

#include <cstdint>
#include <string>

#include "run/report_run.h"
#include "tests/pe_builder.h"

namespace tabrix::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string Path(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

void WriteBytes(const std::string& path, const Bytes& bytes);
// The names of the report program's temporary files (".tabrix-...") in
// folder, each followed by a space; "" when there are none.
std::string TemporaryFilesIn(const std::string& folder);
bool FileExists(const std::string& path);
std::string ReadText(const std::string& path);

// Writes image to a scratch file named fileName, runs the report run with
// the given sections and returns the report's bytes ("" when none was
// written); result receives the run's outcome.
std::string ReportOf(const Bytes& image, uint32_t sections, RunResult* result = nullptr,
                     const std::string& fileName = "image.dll", ReportFormat format = ReportFormat::Text);
// The same with the image read in the given layout.
std::string ReportOf(const Bytes& image, uint32_t sections, LayoutChoice layout, RunResult* result = nullptr,
                     const std::string& fileName = "image.dll", ReportFormat format = ReportFormat::Text);

// The bytes of text as lowercase hexadecimal, two digits a byte.
std::string HexOf(const std::string& text);

// The banner block WriteBanner writes for a title.
std::string Banner(const std::string& title);
// Lines joined with CR LF; the last one gets no line break.
std::string CrLf(std::initializer_list<std::string> lines);
// The equals rule and the dash rule.
std::string Equals();
std::string Dashes();
// text padded with spaces to width.
std::string Pad(const std::string& text, size_t width);
// A field row in the report's columns (label, value, remark), no line end.
std::string Row(const std::string& label, const std::string& value, const std::string& remark = " ");
// A field row, its line end and the empty line behind it, as parts print them.
std::string FieldRow(const std::string& label, const std::string& value, const std::string& remark = " ");
// The heading of a part's field rows.
std::string FieldHeading();
// A part's banner and field heading, up to its first row.
std::string PartHead(const std::string& title);

// count bytes from mt19937 seeded with seed: the same bytes on every system.
Bytes RandomBytes(uint32_t seed, size_t count);

}  // namespace tabrix::testing
