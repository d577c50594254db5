// WriteReport: the text report file, its parts printed in the part table's
// order.
#include "image/image_file.h"
#include "platform/file_api.h"
#include "platform/output_file.h"
#include "report/part_table.h"
#include "report/text/text_columns.h"
#include "report/text/text_part_printer.h"

namespace tabrix {

ReportStatus CImageFile::WriteReport(const char* outputPath, uint32_t parts) {
    return WriteReport(outputPath, parts, kReportCeiling);
}

ReportStatus CImageFile::WriteReport(platform::ReplacingFile& file, uint32_t parts) {
    return WriteReport(file, parts, kReportCeiling);
}

ReportStatus CImageFile::WriteReport(const char* outputPath, uint32_t parts, uint64_t ceiling) {
    platform::ReplacingFile file(outputPath);
    return WriteReport(file, parts, ceiling);
}

ReportStatus CImageFile::WriteReport(platform::ReplacingFile& file, uint32_t parts, uint64_t ceiling) {
    return WriteReplacing(file, ceiling, [&](ReportWriter& out) { WriteReport(out, parts); });
}

ReportStatus WriteReplacing(platform::ReplacingFile& file, uint64_t ceiling,
                            const std::function<void(ReportWriter&)>& writeReport) {
    if (file.Refused()) return ReportStatus::Refused;
    ReportStatus status;
    {
        ReportWriter out(file.Output(), ceiling);
        writeReport(out);
        status = out.Finish();
    }
    // A report cut at the ceiling is kept: it holds every byte below it.
    if (status != ReportStatus::WriteFailed && !file.Commit()) status = ReportStatus::WriteFailed;
    return status;
}

void CImageFile::WriteReport(ReportWriter& out, uint32_t parts) {
    TextPartPrinter printer(out);
    PrintReportParts(printer, *this, parts);
}

}  // namespace tabrix
