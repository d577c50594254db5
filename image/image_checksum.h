// The image checksum as the loader computes it: the file summed as 16-bit
// words with the carry folded back in, the CheckSum field itself left out,
// plus the file's length.
#pragma once

#include <cstdint>

#include "image/image_file.h"

namespace tabrix {

struct ImageChecksum {
    uint32_t stored = 0;    // the optional header's CheckSum
    uint32_t computed = 0;  // over the file as it is now
};

// From the file's byte counts (image/file_byte_counts.h): one pass over
// the file, shared with the entropy measures.
ImageChecksum ComputeImageChecksum(const CImageFile& image);

// The CheckSum field's file offset, wherever e_lfanew puts it.
uint64_t CheckSumFieldOffset(const CImageFile& image);

}  // namespace tabrix
