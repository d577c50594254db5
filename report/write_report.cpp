// WriteReport: the report file and the fixed order of its sections.
#include "image/image_file.h"
#include "platform/file_api.h"
#include "report/layout.h"
#include "report/sections.h"

namespace tabrix {

ReportStatus CImageFile::WriteReport(const char* outputPath, uint32_t sections, uint64_t ceiling) {
    platform::File file = platform::File::CreateForWriting(outputPath);
    ReportWriter out(file, ceiling);
    WriteReport(out, sections);
    return out.Finish();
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
}

}  // namespace tabrix
