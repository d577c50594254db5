// Names and version strings in resources are UTF-16 (little-endian) in the
// file. The report carries them as UTF-8: an unpaired surrogate becomes
// U+FFFD, and so does an odd last byte (a name cut at the file's end), so
// every conversion gives well-formed UTF-8 and says whether it replaced.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tabrix {

// Appends bytes, read as UTF-16LE code units, to out as UTF-8; true when a
// unit was replaced by U+FFFD.
bool AppendUtf16AsUtf8(std::string& out, std::span<const uint8_t> bytes);

}  // namespace tabrix
