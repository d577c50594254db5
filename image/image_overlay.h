// The overlay: the bytes behind everything the headers account for. Tools
// disagree on where an image ends; here its end is the largest of
//   SizeOfHeaders;
//   each section's PointerToRawData + SizeOfRawData, as stored, for the
//   sections with raw data;
//   the COFF symbol table's end plus its string table, whose size is the
//   dword at its start when that is at least 4;
//   the certificate table's end (its file offset + Size), when Size is not 0.
// The overlay runs from there to the end of the file; with none, its offset
// is the file's size and its size 0.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_file.h"

namespace tabrix {

// How many of the overlay's first bytes are kept.
constexpr uint32_t kOverlayLeadSize = 64;

struct ImageOverlay {
    uint64_t fileSize = 0;
    // The terms of the image's end; 0 for one that is not there.
    uint64_t headersEnd = 0;
    uint64_t sectionsEnd = 0;
    uint64_t symbolsEnd = 0;  // symbol table and string table
    uint64_t certificatesEnd = 0;
    uint64_t imageEnd = 0;  // the largest; may lie past the file
    uint64_t offset = 0;    // imageEnd, or the file's size when that is smaller
    uint64_t size = 0;
    double entropy = 0;
    std::vector<uint8_t> firstBytes;  // up to kOverlayLeadSize
};

// Where the overlay lies, and nothing more: no entropy, no bytes.
ImageOverlay LocateImageOverlay(const CImageFile& image);
// Where it lies, its entropy and its first bytes.
ImageOverlay ReadImageOverlay(const CImageFile& image);

}  // namespace tabrix
