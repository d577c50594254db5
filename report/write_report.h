// The report of a loaded image, in either format: written through an open
// writer, or into a replacing file that takes the target's place once whole.
// Its own header, free of the on-disk structures, so the dialog can name the
// formats beside <windows.h>.
#pragma once

#include <cstdint>

#include "platform/output_file.h"
#include "report/report_status.h"

namespace tabrix {

class CImageFile;
class ReportWriter;

// What a report is written as.
enum class ReportFormat {
    Text,  // the fixed-column text report
    Json,  // one JSON document
};

namespace report {

// Writes the chosen parts of the loaded image through out, in the part
// table's order: the text report, or one JSON document ended by a line
// break, so that several documents make JSON Lines.
void Write(ReportFormat format, CImageFile& image, ReportWriter& out, uint32_t parts);

// The same into file's temporary file, cut at ceiling, which then replaces
// what stands at the target; on any failure that stays as it was. A
// refused target is not written. A report of an input that changed while
// it was read is not moved there either (InputChanged). A report cut at the
// ceiling is kept: it holds every byte below it.
ReportStatus Write(ReportFormat format, CImageFile& image, platform::ReplacingFile& file, uint32_t parts,
                   uint64_t ceiling = kReportCeiling,
                   platform::Durability durability = platform::Durability::Renamed);
// The same for the file at outputPath.
ReportStatus Write(ReportFormat format, CImageFile& image, const char* outputPath, uint32_t parts,
                   uint64_t ceiling = kReportCeiling);

}  // namespace report
}  // namespace tabrix
