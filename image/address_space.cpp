#include "image/address_space.h"

#include <algorithm>
#include <cstring>

namespace tabrix {

uint64_t ImageBaseOf(const CImageFile& image) {
    uint64_t base = 0;
    image.VisitOptionalHeader([&](const auto& optional) { base = optional.ImageBase; });
    return base;
}

bool VaToRva(const CImageFile& image, uint64_t va, uint32_t& rva) {
    uint64_t base = ImageBaseOf(image);
    if (va < base || va - base > UINT32_MAX) return false;
    rva = static_cast<uint32_t>(va - base);
    return true;
}

int SectionIndexOfRva(const CImageFile& image, uint32_t rva) {
    int found = -1;
    for (int i = 0; i < image.HeldSectionCount(); ++i) {
        const IMAGE_SECTION_HEADER& section = image.m_sectionHeaders[i];
        // Wraps modulo 2^32 like every RVA sum: such a section holds nothing.
        uint32_t end = section.VirtualAddress + std::max(section.Misc, section.SizeOfRawData);
        if (section.VirtualAddress <= rva && rva < end) found = i;
    }
    return found;
}

std::string ReadStringAt(const CImageFile& image, uint64_t offset, uint32_t maxLength) {
    char buffer[kStringBufferSize];
    // The buffer's size bounds every read.
    uint32_t got = image.ReadAt(offset, buffer, std::min<uint32_t>(maxLength, sizeof buffer));
    const char* end = static_cast<const char*>(std::memchr(buffer, '\0', got));
    return std::string(buffer, end ? static_cast<size_t>(end - buffer) : got);
}

uint64_t LittleEndianAt(const uint8_t* bytes, uint32_t size) {
    uint64_t value = 0;
    for (uint32_t i = std::min<uint32_t>(size, 8); i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

}  // namespace tabrix
