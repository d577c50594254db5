// The facts a text report shows, read back from its columns, for tests that
// hold another output against it. It knows only the text layout: labels in
// the first column, values from column 41, remarks from column 75, each
// section under its banner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tabrix::testing {

// A labelled value with the remark lines printed beside it and below it.
struct TextRow {
    std::string label;  // without its indent or colon
    uint64_t value = 0;            // 64-bit for PE32+'s wide fields
    std::vector<uint32_t> values;  // the DOS header's comma lists
    std::vector<std::string> remarks;
};

struct TextExport {
    uint32_t rva = 0;
    std::string name;
    uint32_t ordinal = 0;
};

struct TextThunk {
    uint32_t slot = 0;
    bool byOrdinal = false;
    std::string name;
    uint32_t ordinal = 0;
};

struct TextSectionHeader {
    std::string name;
    std::vector<TextRow> rows;
};

struct TextImport {
    std::vector<TextRow> rows;
    std::string moduleName;
    std::vector<TextThunk> thunks;
};

struct TextFacts {
    std::vector<std::string> titles;  // the sections present, in order
    std::string fileName, fileSize, extension;
    std::vector<TextRow> dosHeader, fileHeader, optionalHeader;
    std::vector<TextRow> dataDirectories;  // value: VirtualAddress; remark: the Size text
    std::vector<TextSectionHeader> sectionHeaders;
    std::vector<TextRow> exportDirectory;
    std::string exportModuleName;
    std::vector<TextExport> exports;
    std::vector<TextImport> imports;
};

// Reads a whole report; a line it cannot place fails the calling test.
TextFacts ReadTextFacts(const std::string& report);

}  // namespace tabrix::testing
