// FILE INFORMATION: base name, size and extension of the input file.
#include <cstring>

#include "platform/path_text.h"
#include "report/sections.h"

namespace tabrix {

InputPathParts SplitInputPath(const char* path) {
    std::string_view whole(path);
    size_t nameStart = platform::FileNameStart(whole);
    // Only a '.' in the file name itself starts the extension; a file name
    // without one is all base name.
    size_t dot = platform::ExtensionDot(whole);
    if (dot == std::string_view::npos) return {std::string(whole.substr(nameStart)), std::string()};
    return {std::string(whole.substr(nameStart, dot - nameStart)), std::string(whole.substr(dot + 1))};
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
