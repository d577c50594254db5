// Row pieces shared by the header sections: plain field rows and the rows
// that lay out the remarks of a flag field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "image/remark_tables.h"
#include "report/layout.h"

namespace tabrix {

// A field row without remark (value by "0X%x"), then one more line break,
// so an empty line follows it.
void WriteFieldRow(ReportWriter& out, std::string_view label, uint64_t value);
// The same with a remark.
void WriteFieldRow(ReportWriter& out, std::string_view label, uint64_t value, std::string_view remark);

// A field row whose remark may be missing: an empty remark writes the row
// without one.
void WriteFieldRowMaybeRemark(ReportWriter& out, std::string_view label, uint64_t value, std::string_view remark);

// The field heading, a line break, the dash rule and one empty line: the
// head of every field table.
void WriteFieldHeadingBlock(ReportWriter& out);

// The label and value columns of a field row, padded to where the remark
// column starts, with nothing after them.
std::string FormatFieldColumns(std::string_view label, std::string_view value);

// How far a flag field's label and number reach down its remark rows.
enum class LabelReach {
    FirstEntry,  // every row of the first applying entry carries them
    FirstRow,    // only the very first remark row carries them
};

// One row per remark line of every entry table yields for flags, each
// entry's rows followed by an empty line; later rows carry " " in both
// columns. Nothing at all when no entry applies.
void WriteFlagRemarkRows(ReportWriter& out, std::string_view label, uint32_t flags, const RemarkTable& table,
                         LabelReach reach);

}  // namespace tabrix
