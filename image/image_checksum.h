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

// One linear pass over the input file.
ImageChecksum ComputeImageChecksum(const CImageFile& image);

}  // namespace tabrix
