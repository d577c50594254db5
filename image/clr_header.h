// The .NET runtime header (IMAGE_COR20_HEADER) and the version string of
// the metadata root it points at.
#pragma once

#include <cstdint>
#include <string>

#include "image/image_file.h"

namespace tabrix {

// The version string's length at most: the runtime's own names are short
// ("v4.0.30319"), and the root's Length is the image's to choose.
constexpr uint32_t kMaxMetadataVersion = 255;

struct ClrHeader {
    bool present = false;  // the data directory names one
    bool read = false;     // all 72 bytes of the header arrived
    IMAGE_COR20_HEADER header{};
    bool metadataRead = false;  // the root's signature and Length arrived
    uint32_t metadataSignature = 0;
    std::string metadataVersion;  // up to its NUL, bounded
    const char* stop = nullptr;
};

ClrHeader ReadClrHeader(const CImageFile& image);

}  // namespace tabrix
