// FILE INFORMATION: base name, size and extension of the input file.
#include <optional>

#include "image/image_file.h"
#include "platform/path_text.h"
#include "report/default_parts.h"
#include "report/part_printer.h"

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

void PrintFileInformationPart(PartPrinter& printer, CImageFile& image) {
    InputPathParts parts = SplitInputPath(image.FileName());
    uint32_t size = 0;
    bool sizeKnown = image.InputFileSize(size);

    printer.ImageText("name", parts.baseName, "File Name");
    printer.FileSize("size", sizeKnown ? std::optional<uint32_t>(size) : std::nullopt, "File Size");
    printer.ImageText("extension", parts.extension, "File Extension");
}

}  // namespace tabrix
