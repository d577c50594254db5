// The JSON report: one document per image with the facts of the chosen
// parts, read from the record and walked by the same rules as the text
// report. docs/report.schema.json describes it.
#pragma once

#include <cstdint>
#include <string_view>

#include "image/image_file.h"
#include "report/text/text_columns.h"

namespace tabrix {

// The version of the document's shape, its first member; it changes when
// a member is renamed, moved or given another meaning (docs/report.schema.json's
// $id carries it).
constexpr uint32_t kJsonFormatVersion = 3;

// Writes the document of the loaded image, ended by a line break, so that
// several documents make JSON Lines; report::Write (report/write_report.h)
// writes it for either destination.
void WriteJsonReport(CImageFile& image, ReportWriter& out, uint32_t parts);

// The line that stands for an image that could not be loaded: its file
// name and the step that failed with the message a person is shown.
void WriteJsonLoadError(ReportWriter& out, const char* file, std::string_view step, std::string_view message);

}  // namespace tabrix
