// report::Write: either format through one writer, and the one path by which
// a report file takes its target's place.
#include "report/write_report.h"

#include "image/image_file.h"
#include "report/json/json_report.h"
#include "report/part_table.h"
#include "report/text/text_columns.h"
#include "report/text/text_part_printer.h"

namespace tabrix::report {

void Write(ReportFormat format, CImageFile& image, ReportWriter& out, uint32_t parts) {
    if (format == ReportFormat::Json) {
        WriteJsonReport(image, out, parts);
        return;
    }
    TextPartPrinter printer(out);
    PrintReportParts(printer, image, parts);
}

ReportStatus Write(ReportFormat format, CImageFile& image, platform::ReplacingFile& file, uint32_t parts,
                   uint64_t ceiling, platform::Durability durability) {
    if (file.Refused()) return ReportStatus::Refused;
    ReportStatus status;
    {
        ReportWriter out(file.Output(), ceiling);
        Write(format, image, out, parts);
        status = out.Finish();
    }
    if (status == ReportStatus::WriteFailed) return status;
    // A report of an input that changed while it was read cannot be
    // trusted: it never replaces the target, and the temporary file goes
    // with `file`.
    if (image.InputChanged()) return ReportStatus::InputChanged;
    if (!file.Commit(durability)) return ReportStatus::WriteFailed;
    return status;
}

ReportStatus Write(ReportFormat format, CImageFile& image, const char* outputPath, uint32_t parts,
                   uint64_t ceiling) {
    platform::ReplacingFile file(outputPath);
    return Write(format, image, file, parts, ceiling);
}

}  // namespace tabrix::report
