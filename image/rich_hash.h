// The Rich header hash as pefile's get_rich_header_hash() computes it: the
// MD5 of the header's clear data, the bytes from offset 0x80 up to "Rich"
// with the mask (the value behind "Rich") taken off. pefile finds a header
// only where "Rich" lies 4-aligned from 0x80 and before the optional
// header, and 0x80 holds "DanS" under the mask that follows it three times.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "platform/digest.h"

namespace tabrix {

struct RichHash {
    bool present = false;
    std::string absence;             // why not, when not present
    std::vector<uint8_t> clearData;  // what was hashed
    platform::DigestResult digest;
};

RichHash ComputeRichHash(const CImageFile& image);

}  // namespace tabrix
