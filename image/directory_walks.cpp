// Reads by RVA for the directory walks (image/export_walk.h,
// image/import_walk.h).
//
// Every read goes through the record's input: one position, then forward
// from there. An offset of 0 (no section holds the RVA) means "not there":
// an empty string, a value of 0. A read that meets the end of the file
// gives what arrived before it.
#include <cstring>

#include "image/image_file.h"

namespace tabrix {

void CImageFile::ReadStringAtRva(uint32_t rva, char (&destination)[kStringBufferSize]) const {
    destination[0] = '\0';
    uint32_t offset = RvaToFileOffset(rva);
    if (offset == 0) return;
    // One read of as much as the buffer holds; a longer string is cut to
    // its first kStringBufferSize - 1 bytes, and a string that meets the
    // end of the file ends there.
    uint32_t delivered = m_input.Read(offset, destination, kStringBufferSize - 1);
    destination[delivered] = '\0';
}

uint32_t CImageFile::ReadDwordAtRva(uint32_t rva) const {
    uint32_t offset = RvaToFileOffset(rva);
    if (offset == 0) return 0;
    // Fewer than 4 bytes before the end of the file give those bytes,
    // zero-extended.
    uint8_t bytes[4] = {};
    m_input.Read(offset, bytes, sizeof bytes);
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace tabrix
