#include "image/section_info.h"

#include <algorithm>
#include <cstring>

#include "image/byte_entropy.h"

namespace tabrix {

namespace {

// The offset N of a "/N" name: '/' then decimal digits up to the first NUL
// or the 8th byte. Anything else ("//" base-64 names included) is no long
// name and stays as stored.
bool LongNameIndex(const uint8_t (&name)[IMAGE_SIZEOF_SHORT_NAME], uint64_t& index) {
    if (name[0] != '/') return false;
    index = 0;
    int digits = 0;
    for (int i = 1; i < IMAGE_SIZEOF_SHORT_NAME && name[i] != 0; ++i, ++digits) {
        if (name[i] < '0' || name[i] > '9') return false;
        index = index * 10 + (name[i] - '0');  // at most 7 digits: no overflow
    }
    return digits > 0;
}

void ResolveName(const CImageFile& image, const IMAGE_SECTION_HEADER& header, SectionInfo& info) {
    const char* stored = reinterpret_cast<const char*>(header.Name);
    info.storedName.assign(stored, strnlen(stored, IMAGE_SIZEOF_SHORT_NAME));
    info.name = info.storedName;
    uint64_t index = 0;
    if (!LongNameIndex(header.Name, index)) return;
    if (image.m_fileHeader.PointerToSymbolTable == 0) {
        info.nameSource = SectionNameSource::NoStringTable;
        return;
    }
    info.nameOffset = StringTableOffset(image.m_fileHeader) + index;
    char buffer[kMaxLongNameSize];
    uint32_t got = image.ReadAt(info.nameOffset, buffer, kMaxLongNameSize);
    if (got == 0) {
        info.nameSource = SectionNameSource::PastFile;
        return;
    }
    const char* end = static_cast<const char*>(std::memchr(buffer, 0, got));
    info.name.assign(buffer, end ? static_cast<size_t>(end - buffer) : got);
    info.nameSource = end ? SectionNameSource::StringTable : SectionNameSource::NoTerminator;
}

// Raw data as the header states it; a section without raw data shares
// nothing. End offsets are 64-bit sums, so nothing wraps.
bool RawRangesMeet(uint64_t startA, uint64_t sizeA, uint64_t startB, uint64_t sizeB) {
    if (sizeA == 0 || sizeB == 0) return false;
    return startA < startB + sizeB && startB < startA + sizeA;
}

}  // namespace

uint64_t StringTableOffset(const IMAGE_FILE_HEADER& fileHeader) {
    return uint64_t{fileHeader.PointerToSymbolTable} + uint64_t{IMAGE_SIZEOF_SYMBOL} * fileHeader.NumberOfSymbols;
}

std::vector<SectionInfo> ReadSectionInfo(const CImageFile& image) {
    uint32_t sizeOfHeaders = 0;
    image.VisitOptionalHeader([&](const auto& optional) { sizeOfHeaders = optional.SizeOfHeaders; });
    // Bounded by the record's 96 entries.
    int count = image.HeldSectionCount();
    std::vector<SectionInfo> sections(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const IMAGE_SECTION_HEADER& header = image.m_sectionHeaders[i];
        SectionInfo& info = sections[static_cast<size_t>(i)];
        ResolveName(image, header, info);
        info.PointerToRawData = header.PointerToRawData;
        info.SizeOfRawData = header.SizeOfRawData;
        ByteEntropy measured = MeasureByteEntropy(image, header.PointerToRawData, header.SizeOfRawData);
        info.bytesCounted = measured.counted;
        info.entropy = measured.entropy;
        info.overlapsHeaders = RawRangesMeet(header.PointerToRawData, header.SizeOfRawData, 0, sizeOfHeaders);
        for (int j = 0; j < count; ++j) {
            const IMAGE_SECTION_HEADER& other = image.m_sectionHeaders[j];
            if (j != i && RawRangesMeet(header.PointerToRawData, header.SizeOfRawData, other.PointerToRawData,
                                        other.SizeOfRawData))
                info.overlaps.push_back(j);
        }
    }
    return sections;
}

}  // namespace tabrix
