// WriteReport: the report file and the fixed order of its sections.
#include "image/image_file.h"
#include "platform/file_api.h"
#include "platform/output_file.h"
#include "report/layout.h"
#include "report/optional_parts.h"
#include "report/sections.h"
#include "report/text_part_printer.h"

namespace tabrix {

ReportStatus CImageFile::WriteReport(const char* outputPath, uint32_t sections) {
    return WriteReport(outputPath, sections, kReportCeiling);
}

ReportStatus CImageFile::WriteReport(platform::ReplacingFile& file, uint32_t sections) {
    return WriteReport(file, sections, kReportCeiling);
}

ReportStatus CImageFile::WriteReport(const char* outputPath, uint32_t sections, uint64_t ceiling) {
    platform::ReplacingFile file(outputPath);
    return WriteReport(file, sections, ceiling);
}

ReportStatus CImageFile::WriteReport(platform::ReplacingFile& file, uint32_t sections, uint64_t ceiling) {
    return WriteReplacing(file, ceiling, [&](ReportWriter& out) { WriteReport(out, sections); });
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

void CImageFile::WriteReport(ReportWriter& out, uint32_t sections) {
    // Split on every call, whichever sections are chosen.
    InputPathParts parts = SplitInputPath(FileName());

    // File order, which is not the order of the bits.
    if (sections & kSectionFileInformation) WriteFileInformationSection(out, *this, parts);
    if (sections & kSectionDosHeader) WriteDosHeaderSection(out, *this);
    if (sections & kSectionFileHeader) WriteFileHeaderSection(out, *this);
    if (sections & kSectionOptionalHeader) WriteOptionalHeaderSection(out, *this);
    if (sections & kSectionSectionHeaders) WriteSectionHeaderSection(out, *this);
    if (sections & kSectionExportTable) WriteExportTableSection(out, *this);
    if (sections & kSectionImportTable) WriteImportTableSection(out, *this);
    TextPartPrinter printer(out);
    PrintOptionalParts(printer, *this, sections);
}

}  // namespace tabrix
