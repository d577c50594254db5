// The section writers WriteReport calls, in report order. Each writes its
// banner first and its section end last, and stops at once when the
// writer has stopped taking bytes.
#pragma once

#include <string>

#include "image/image_file.h"
#include "report/layout.h"

namespace tabrix {

// The input path split as the FILE INFORMATION section shows it.
struct InputPathParts {
    std::string baseName;
    std::string extension;
};
InputPathParts SplitInputPath(const char* path);

// A section's Name bytes up to the first NUL; a name filling all 8 bytes
// has none.
std::string_view SectionName(const IMAGE_SECTION_HEADER& section);

void WriteFileInformationSection(ReportWriter& out, const CImageFile& image, const InputPathParts& parts);
void WriteDosHeaderSection(ReportWriter& out, const CImageFile& image);
void WriteFileHeaderSection(ReportWriter& out, const CImageFile& image);
void WriteOptionalHeaderSection(ReportWriter& out, const CImageFile& image);
void WriteSectionHeaderSection(ReportWriter& out, const CImageFile& image);
void WriteExportTableSection(ReportWriter& out, const CImageFile& image);
void WriteImportTableSection(ReportWriter& out, CImageFile& image);

}  // namespace tabrix
