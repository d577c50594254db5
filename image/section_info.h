// What the section table does not say outright about each section: its
// full name (a "/N" name resolved through the COFF string table), the
// entropy and chi-squared value of its raw data, and where that raw data
// shares bytes with another section's or with the headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_file.h"

namespace tabrix {

// The longest long name read, in bytes; a longer one is cut there.
constexpr uint32_t kMaxLongNameSize = kStringBufferSize - 1;

enum class SectionNameSource {
    Stored,          // the 8 bytes of the header are the name
    StringTable,     // a "/N" name, resolved
    NoStringTable,   // a "/N" name, but PointerToSymbolTable is 0
    PastFile,        // a "/N" name whose string lies past the file's end
    NoTerminator,    // a "/N" name whose string has no NUL before the file's end or the cap
};

struct SectionInfo {
    std::string storedName;  // the header's Name up to its first NUL, 8 bytes at most
    std::string name;        // the full name (as much as was read, when cut)
    SectionNameSource nameSource = SectionNameSource::Stored;
    uint64_t nameOffset = 0;  // the long name's file offset, for a "/N" name
    uint32_t PointerToRawData = 0;
    uint32_t SizeOfRawData = 0;
    uint64_t bytesCounted = 0;  // raw data bytes that lie in the file
    bool entropyMeasured = true;  // false past the sections the byte counts are cut for
    double entropy = 0;
    double chiSquared = 0;  // of the byte values against an even spread (image/byte_entropy.h)
    bool overlapsHeaders = false;
    std::vector<int> overlaps;  // indexes of other sections sharing raw data bytes, in table order
    bool overlapsCut = false;   // more than kMaxListedOverlaps share bytes with it
};

// The most other sections listed as sharing one section's raw data: every
// one of a 96-entry table, a bound for a table of 65,535.
constexpr size_t kMaxListedOverlaps = kMaxSectionHeaders;
// The sections (from the table's start) whose raw data the shared byte
// counts are cut for, so that their entropy costs no read of its own.
constexpr int kMaxMeasuredSections = 1024;

// The file offset of the COFF string table: PointerToSymbolTable + 18 x
// NumberOfSymbols, in 64 bits so that it cannot wrap.
uint64_t StringTableOffset(const IMAGE_FILE_HEADER& fileHeader);

// One entry per entry of the whole section table (AllSections), in table
// order.
std::vector<SectionInfo> ReadSectionInfo(const CImageFile& image);

}  // namespace tabrix
