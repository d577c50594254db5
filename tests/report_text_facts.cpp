/*
 * Parses a text report back into TextFacts by column position alone. Lines splits the text on
 * CRLF, Sections cuts it into titled bodies at each banner, and ReadTextFacts hands each body to
 * the reader for its title. Every table reader relies on the same layout: a label in columns 0 to
 * 40, a value from column 41 and a remark from column 75. A line that does not fit fails the
 * calling test through EXPECT or ASSERT. An ASSERT inside a void helper returns only from that
 * helper, so the remaining sections are still read.
 */
#include "tests/report_text_facts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace tabrix::testing {

namespace {

// Splits on "\r\n" only. The text after the last CRLF is always pushed, so a report ending in CRLF
// yields a trailing empty line, and an empty report yields one empty line.
std::vector<std::string> Lines(const std::string& report) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        size_t end = report.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(report.substr(start));
            return lines;
        }
        lines.push_back(report.substr(start, end - start));
        start = end + 2;
    }
}

// Strips spaces only, so tabs are kept; text made only of spaces becomes "".
std::string Trim(std::string_view text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return "";
    size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// Strips trailing spaces only; leading indentation is kept, as export and import names need it
// untouched on the left.
std::string TrimRight(std::string_view text) {
    size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? "" : std::string(text.substr(0, last + 1));
}

// "0X1f" or "0x1f"; anything else fails the test.
uint32_t Hex(const std::string& text) {
    // The check records a failure but does not stop, so parsing still runs. strtoul stops at the
    // first non-hex character, and the result is cut to 32 bits.
    EXPECT_TRUE(text.size() > 2 && text[0] == '0' && (text[1] == 'X' || text[1] == 'x')) << "not a number: " << text;
    return static_cast<uint32_t>(std::strtoul(text.c_str() + 2, nullptr, 16));
}

// A field row's value, which is 64-bit for PE32+'s wide fields.
uint64_t Hex64(const std::string& text) {
    // Unlike Hex, only an uppercase "0X" passes, because field rows print their values that way.
    EXPECT_TRUE(text.size() > 2 && text[0] == '0' && text[1] == 'X') << "not a number: " << text;
    return std::strtoull(text.c_str() + 2, nullptr, 16);
}

// Returns "" when the line ends before `from`. substr clamps a `to` past the end, so short lines
// give a short column instead of throwing.
std::string Column(const std::string& line, size_t from, size_t to) {
    if (from >= line.size()) return "";
    return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// A rule is exactly 125 copies of c; a line of any other length, even all '=', is not one.
bool IsRule(const std::string& line, char c) { return line == std::string(125, c); }

// Rows of the three-column tables: a row with a label starts a field, a
// row without one adds its remark to the field above; lines of blanks
// separate the remark entries.
void AddFieldRow(std::vector<TextRow>& rows, const std::string& line) {
    // The label and value are trimmed, but the remark is kept as printed, from column 75 to the
    // end of the line.
    std::string label = Trim(Column(line, 0, 41));
    std::string value = Trim(Column(line, 41, 75));
    std::string remark = Column(line, 75, std::string::npos);
    // A remark column holding one space counts as none, so such a line adds no remark entry.
    if (remark == " ") remark.clear();
    // A label equal to the previous row's label does not start a new row, so a repeated label only
    // adds its remark to that row.
    if (!label.empty() && (rows.empty() || rows.back().label != label)) rows.push_back({label, Hex64(value), {}, {}});
    if (remark.empty()) return;
    // ASSERT returns only from AddFieldRow, so the line is dropped and the caller goes on to the
    // next one.
    ASSERT_FALSE(rows.empty()) << "a remark before any field: " << line;
    rows.back().remarks.push_back(remark);
}

// A column heading starts with "  Name" and has its first "Value" exactly at column 41.
bool IsFieldHeading(const std::string& line) { return line.rfind("  Name", 0) == 0 && line.find("Value") == 41; }

struct Body {
    std::string title;
    std::vector<std::string> lines;
};

// A banner is five lines: an '=' rule, a title line indented 56 spaces two lines below it, and
// another '=' rule four lines down. Lines before the first banner, and every '=' rule, are never
// stored as body lines.
std::vector<Body> Sections(const std::vector<std::string>& lines) {
    std::vector<Body> bodies;
    std::string indent(56, ' ');
    for (size_t i = 0; i < lines.size(); ++i) {
        bool banner = IsRule(lines[i], '=') && i + 4 < lines.size() && lines[i + 2].rfind(indent, 0) == 0 &&
                      IsRule(lines[i + 4], '=');
        if (banner) {
            bodies.push_back({lines[i + 2].substr(56), {}});
            // Together with the loop's ++i, this steps past all five banner lines.
            i += 4;
        } else if (!bodies.empty() && !IsRule(lines[i], '=')) {
            bodies.back().lines.push_back(lines[i]);
        }
    }
    return bodies;
}

// The three values stay text after the 26-character label, e.g. "47.500000 KB", because the size
// is not hexadecimal.
void ReadFileInformation(TextFacts& facts, const Body& body) {
    for (const std::string& line : body.lines) {
        if (line.rfind("  File Name             : ", 0) == 0) facts.fileName = line.substr(26);
        if (line.rfind("  File Size             : ", 0) == 0) facts.fileSize = line.substr(26);
        if (line.rfind("  File Extension        : ", 0) == 0) facts.extension = line.substr(26);
    }
}

// Each non-empty line must have ':' at column 41, with a comma list of hex values from column 43.
// For example, "0X0,0X0" gives values {0, 0}, and value takes the first.
void ReadDosHeader(TextFacts& facts, const Body& body) {
    for (const std::string& line : body.lines) {
        if (line.empty()) continue;
        ASSERT_EQ(line[41], ':') << line;
        TextRow row{Trim(line.substr(0, 41)), 0, {}, {}};
        std::string list = line.substr(43);
        for (size_t start = 0; start <= list.size();) {
            size_t comma = list.find(',', start);
            // On the last piece the count is npos, so substr takes the rest of the list.
            row.values.push_back(Hex(list.substr(start, comma == std::string::npos ? comma : comma - start)));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        row.value = row.values.front();
        facts.dosHeader.push_back(row);
    }
}

// Skips blank lines, '-' rules and column headings; every other line is a field row or a remark
// line.
void ReadFieldTable(std::vector<TextRow>& rows, const Body& body) {
    for (const std::string& line : body.lines) {
        if (Trim(line).empty() || IsRule(line, '-') || IsFieldHeading(line)) continue;
        AddFieldRow(rows, line);
    }
}

// Rows before the "IMAGE DATA DIRECTORY" line are header fields. Each row after it is a directory:
// its name, its VirtualAddress from column 41 as value, and the hex at column 75 stored as
// values[0], not as a remark.
void ReadOptionalHeader(TextFacts& facts, const Body& body) {
    bool directories = false;
    for (const std::string& line : body.lines) {
        if (Trim(line).empty() || IsRule(line, '-') || IsFieldHeading(line)) continue;
        if (Trim(line) == "IMAGE DATA DIRECTORY") {
            directories = true;
            continue;
        }
        if (!directories) {
            AddFieldRow(facts.optionalHeader, line);
        } else if (Trim(line) != "--------------------" && line.find("Virtual Address") != 41) {
            facts.dataDirectories.push_back({Trim(Column(line, 0, 41)),
                                             Hex(Trim(Column(line, 41, 75))),
                                             {Hex(Trim(Column(line, 75, std::string::npos)))},
                                             {}});
        }
    }
}

// A line `  Section Name:  "X"` opens a section and keeps X without the closing quote. The field
// rows below it go to the latest section.
void ReadSectionHeaders(TextFacts& facts, const Body& body) {
    const std::string namePrefix = "  Section Name:  \"";
    for (const std::string& line : body.lines) {
        if (line.rfind(namePrefix, 0) == 0) {
            facts.sectionHeaders.push_back({line.substr(namePrefix.size(), line.size() - namePrefix.size() - 1), {}});
            continue;
        }
        if (Trim(line).empty() || IsRule(line, '-') || IsFieldHeading(line)) continue;
        // A field row before any name line fails the test and is dropped.
        ASSERT_FALSE(facts.sectionHeaders.empty()) << line;
        AddFieldRow(facts.sectionHeaders.back().rows, line);
    }
}

// Before the first '-' rule, lines with ':' at column 41 are directory fields, with the value from
// column 42. After the rule, every non-empty line is an export row. The module-name line is
// recognised anywhere.
void ReadExportTable(TextFacts& facts, const Body& body) {
    const std::string moduleLabel = "  Internal Name of the Module = ";
    bool rows = false;
    for (const std::string& line : body.lines) {
        if (line.empty()) continue;
        if (IsRule(line, '-')) {
            rows = true;
        } else if (line.rfind(moduleLabel, 0) == 0) {
            facts.exportModuleName = line.substr(moduleLabel.size());
        } else if (!rows && line.size() > 41 && line[41] == ':') {
            facts.exportDirectory.push_back({Trim(line.substr(0, 41)), Hex(line.substr(42)), {}, {}});
        } else if (rows) {
            // The ordinal is the last word; a name wider than its column
            // pushes it right.
            std::string rest = line.substr(41);
            // rfind takes the last "0X", so a name that contains "0X" itself still leaves the
            // ordinal correct.
            size_t ordinal = rest.rfind("0X");
            facts.exports.push_back(
                {Hex(Trim(line.substr(0, 41))), TrimRight(rest.substr(0, ordinal)), Hex(rest.substr(ordinal))});
        }
    }
}

// A row labelled "Original First Thunk" opens a new import and goes back to descriptor fields. The
// "  Address of the Function" heading switches to thunk rows. The module-name line names the
// current import.
void ReadImportTable(TextFacts& facts, const Body& body) {
    const std::string moduleLabel = "  Name of importing Module = ";
    bool thunks = false;
    for (const std::string& line : body.lines) {
        if (Trim(line).empty() || IsFieldHeading(line)) continue;
        if (IsRule(line, '-')) continue;
        if (line.rfind("  Address of the Function", 0) == 0) {
            thunks = true;
            continue;
        }
        if (line.rfind(moduleLabel, 0) == 0) {
            ASSERT_FALSE(facts.imports.empty());
            facts.imports.back().moduleName = line.substr(moduleLabel.size());
            continue;
        }
        if (Trim(Column(line, 0, 41)) == "Original First Thunk") {
            facts.imports.emplace_back();
            thunks = false;
        }
        ASSERT_FALSE(facts.imports.empty()) << line;
        if (!thunks) {
            AddFieldRow(facts.imports.back().rows, line);
            continue;
        }
        // A name row ends in the ordinal column's single space.
        TextThunk thunk;
        thunk.slot = Hex(Trim(line.substr(0, 41)));
        std::string rest = line.substr(41);
        // A name row ends in a space. Otherwise the ordinal is read from offset 66 of rest, which
        // is column 107 of the line.
        if (rest.back() == ' ') {
            thunk.name = TrimRight(rest.substr(0, rest.size() - 1));
        } else {
            thunk.byOrdinal = true;
            thunk.ordinal = Hex(Trim(rest.substr(66)));
        }
        facts.imports.back().thunks.push_back(thunk);
    }
}

}  // namespace

// Every section title is recorded in order; sections with titles not matched below add only their
// title.
TextFacts ReadTextFacts(const std::string& report) {
    TextFacts facts;
    for (const Body& body : Sections(Lines(report))) {
        facts.titles.push_back(body.title);
        if (body.title == "FILE INFORMATION") ReadFileInformation(facts, body);
        if (body.title == "DOS HEADER") ReadDosHeader(facts, body);
        if (body.title == "FILE HEADER") ReadFieldTable(facts.fileHeader, body);
        if (body.title == "OPTIONAL HEADER") ReadOptionalHeader(facts, body);
        if (body.title == "SECTION HEADER") ReadSectionHeaders(facts, body);
        if (body.title == "EXPORT TABLE") ReadExportTable(facts, body);
        if (body.title == "IMPORT TABLE") ReadImportTable(facts, body);
    }
    return facts;
}

}  // namespace tabrix::testing
