// The one place where the image record reads its input file.
#pragma once

#include <cstdint>

namespace tabrix {

// Opens path, positions at offset, reads count bytes into destination as
// one read and closes the file. Returns how many bytes arrived: none when
// the file cannot be opened. The position is a signed 32-bit value, so an
// offset of 2^31 or more cannot be taken and the read happens at offset 0.
uint32_t ReadAt(const char* path, uint32_t offset, void* destination, uint32_t count);

// The position the file layer is asked for: offsets are unsigned in the
// image, signed where the file is positioned.
inline int32_t AsFilePosition(uint32_t offset) { return static_cast<int32_t>(offset); }

}  // namespace tabrix
