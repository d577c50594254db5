#include "image/rich_header.h"

#include <cstring>

namespace tabrix {

namespace {
constexpr uint32_t kDans = 0x536E6144;  // "DanS"
constexpr uint32_t kRich = 0x68636952;  // "Rich"
// The start: "DanS" masked, then three masks (zero once unmasked).
constexpr uint32_t kStartSize = 16;
constexpr uint32_t kLfanewOffset = 0x3C;

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

uint32_t RotateLeft(uint32_t value, uint32_t by) {
    by &= 31;
    return by == 0 ? value : (value << by) | (value >> (32 - by));
}

// The linker's checksum: the DOS header and stub up to the start, each
// byte rotated by its offset, e_lfanew left out, plus the start's offset
// and each entry's id (product << 16 | build) rotated by its count.
uint32_t ComputeRichChecksum(const std::vector<uint8_t>& bytes, const RichHeader& rich) {
    uint32_t sum = rich.offset;
    for (uint32_t i = 0; i < rich.offset; ++i) {
        if (i >= kLfanewOffset && i < kLfanewOffset + 4) continue;
        sum += RotateLeft(bytes[i], i);
    }
    for (const RichEntry& entry : rich.entries)
        sum += RotateLeft((uint32_t{entry.ProductId} << 16) | entry.BuildNumber, entry.Count);
    return sum;
}
}  // namespace

RichHeader ReadRichHeader(const CImageFile& image) {
    RichHeader rich;
    uint32_t lfanew = static_cast<uint32_t>(image.m_dosHeader.e_lfanew);
    uint32_t limit = lfanew < kRichSearchLimit ? lfanew : kRichSearchLimit;
    std::vector<uint8_t> bytes(limit);
    bytes.resize(image.ReadAt(0, bytes.data(), limit));
    // Whole dwords only.
    size_t end = bytes.size() & ~size_t{3};

    // The start is the first dword-aligned place behind the DOS header
    // where "DanS" and three equal masks agree.
    size_t start = sizeof(IMAGE_DOS_HEADER);
    for (; start + kStartSize <= end; start += 4) {
        uint32_t mask = U32At(bytes, start + 4);
        if ((U32At(bytes, start) ^ mask) == kDans && U32At(bytes, start + 8) == mask &&
            U32At(bytes, start + 12) == mask)
            break;
    }
    if (start + kStartSize > end) return rich;
    rich.found = true;
    rich.offset = static_cast<uint32_t>(start);
    uint32_t mask = U32At(bytes, start + 4);
    rich.key = mask;

    size_t at = start + kStartSize;
    bool ended = false;
    while (at + 4 <= end) {
        if (U32At(bytes, at) == kRich) {
            ended = true;
            if (at + 8 <= end) rich.key = U32At(bytes, at + 4);
            else rich.stop = "the mask behind \"Rich\" lies past e_lfanew";
            break;
        }
        if (at + 8 > end) break;  // the bytes before e_lfanew end inside a pair
        if (rich.entries.size() == kMaxRichEntries) {
            rich.stop = "more entries than the 1024 read";
            break;
        }
        uint32_t id = U32At(bytes, at) ^ mask;
        RichEntry entry;
        entry.ProductId = static_cast<uint16_t>(id >> 16);
        entry.BuildNumber = static_cast<uint16_t>(id & 0xFFFF);
        entry.Count = U32At(bytes, at + 4) ^ mask;
        // A pair whose second value is "Rich" leaves one value unpaired.
        if (U32At(bytes, at + 4) == kRich) {
            rich.stop = "an odd number of values: the last has no pair";
            ended = true;
            if (at + 12 <= end) rich.key = U32At(bytes, at + 8);
            break;
        }
        rich.entries.push_back(entry);
        at += 8;
    }
    if (!ended && !rich.stop) rich.stop = "no \"Rich\" end marker before e_lfanew";
    rich.checksumComputed = ComputeRichChecksum(bytes, rich);
    return rich;
}

}  // namespace tabrix
