/*
 * Reads ImageBase and NumberOfRvaAndSizes through the optional-header visitor, whichever layout
 * the image was read in, and builds address conversions and bounded file reads on them.
 * LoaderDirectory and VaToRva rest on those two values, and ReadStringAt and LittleEndianAt read
 * the bytes that the loader parts reach.
 */
#include "image/address_space.h"

#include <algorithm>
#include <cstring>

namespace tabrix {

uint64_t ImageBaseOf(const CImageFile& image) {
    uint64_t base = 0;
    image.VisitOptionalHeader([&](const auto& optional) { base = optional.ImageBase; });
    return base;
}

uint32_t NumberOfRvaAndSizesOf(const CImageFile& image) {
    uint32_t count = 0;
    image.VisitOptionalHeader([&](const auto& optional) { count = optional.NumberOfRvaAndSizes; });
    return count;
}

IMAGE_DATA_DIRECTORY LoaderDirectory(const CImageFile& image, int index) {
    if (!DirectoryCounted(image, index)) return {};
    return image.DataDirectories()[index];
}

bool VaToRva(const CImageFile& image, uint64_t va, uint32_t& rva) {
    uint64_t base = ImageBaseOf(image);
    // Rejects addresses below the base and any RVA too wide for 32 bits. For example, base
    // 0x400000 and va 0x401000 give RVA 0x1000.
    if (va < base || va - base > UINT32_MAX) return false;
    rva = static_cast<uint32_t>(va - base);
    return true;
}

int SectionIndexOfRva(const CImageFile& image, uint32_t rva) { return image.AllSections().memory.Find(rva); }

std::string ReadStringAt(const CImageFile& image, uint64_t offset, uint32_t maxLength) {
    char buffer[kStringBufferSize];
    // The buffer's size bounds every read.
    uint32_t got = image.ReadAt(offset, buffer, std::min<uint32_t>(maxLength, sizeof buffer));
    // Searches only the bytes actually read, so a string with no NUL keeps all of them.
    const char* end = static_cast<const char*>(std::memchr(buffer, '\0', got));
    return std::string(buffer, end ? static_cast<size_t>(end - buffer) : got);
}

uint64_t LittleEndianAt(const uint8_t* bytes, uint32_t size) {
    uint64_t value = 0;
    // Walks from the highest byte down, shifting each one in. For example, bytes {0x34,0x12} give
    // 0x1234. Any bytes past the eighth are ignored.
    for (uint32_t i = std::min<uint32_t>(size, 8); i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

}  // namespace tabrix
