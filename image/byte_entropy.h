// Shannon entropy of a stretch of the file, in bits per byte (0 to 8): the
// measure packers and compressed or encrypted data push towards 8; and the
// chi-squared statistic of its byte values against an even spread, which
// tells encrypted data (near 256) from compressed data (higher) better.
#pragma once

#include <cstdint>

#include "image/image_file.h"

namespace tabrix {

struct ByteEntropy {
    uint64_t counted = 0;  // the bytes of the stretch that lie in the file
    double entropy = 0;    // over those bytes; 0 when there are none
    double chiSquared = 0;  // over those bytes; 0 when there are none
};

// The bytes from offset on, size bytes long or up to the file's end,
// whichever comes first, counted in the file's shared byte counts
// (image/file_byte_counts.h).
ByteEntropy MeasureByteEntropy(const CImageFile& image, uint64_t offset, uint64_t size);
// The same when the shared counts are cut at the stretch's bounds (false
// otherwise, with only measured.counted set): never a read of its own.
bool MeasureSharedByteEntropy(const CImageFile& image, uint64_t offset, uint64_t size, ByteEntropy& measured);

}  // namespace tabrix
