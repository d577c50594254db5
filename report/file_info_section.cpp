// FILE INFORMATION: base name, size and extension of the input file.
#include <cstring>

#include "platform/file_api.h"
#include "report/sections.h"

namespace tabrix {

InputPathParts SplitInputPath(const char* path) {
    std::string_view whole(path);
    size_t separator = whole.rfind(platform::kPathSeparator);
    std::string_view fileName = separator == std::string_view::npos ? whole : whole.substr(separator + 1);
    // Only a '.' in the file name itself starts the extension; a file name
    // without one is all base name.
    size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return {std::string(fileName), std::string()};
    return {std::string(fileName.substr(0, dot)), std::string(fileName.substr(dot + 1))};
}

void WriteFileInformationSection(ReportWriter& out, const CImageFile& image, const InputPathParts& parts) {
    WriteBanner(out, "FILE INFORMATION");

    out.Write("  File Name             : ");
    out.Write(out.ImageText(parts.baseName));
    out.LineBreaks(2);

    uint32_t size = 0;
    out.Write("  File Size             : ");
    out.Write(image.InputFileSize(size) ? FormatFileSize(size) : "unavailable");
    out.LineBreaks(2);

    out.Write("  File Extension        : ");
    out.Write(out.ImageText(parts.extension));
    WriteSectionEnd(out);
}

}  // namespace tabrix
