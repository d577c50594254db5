#include "image/image_checksum.h"

#include "image/file_byte_counts.h"

namespace tabrix {

namespace {
// CheckSum's place in either optional header layout.
constexpr uint32_t kCheckSumOffsetInOptionalHeader = 64;
constexpr uint32_t kOptionalHeaderOffset = 24;  // behind the signature and file header
}  // namespace

uint64_t CheckSumFieldOffset(const CImageFile& image) {
    // Offsets as 64-bit sums: an e_lfanew past the file leaves every byte
    // counted.
    return uint64_t{static_cast<uint32_t>(image.m_dosHeader.e_lfanew)} + kOptionalHeaderOffset +
           kCheckSumOffsetInOptionalHeader;
}

ImageChecksum ComputeImageChecksum(const CImageFile& image) {
    ImageChecksum result;
    result.stored = image.m_optionalHeader.CheckSum;  // the same offset in PE32+
    uint64_t size = image.InputSize();
    // The words of every stretch but the CheckSum field's, whose four bytes
    // count as zero: the counts are cut at its start and end. A last odd
    // byte counts as its word's low half, being at an even offset.
    uint64_t skip = CheckSumFieldOffset(image);
    const FileByteCounts& shared = ImageByteCounts(image);
    uint64_t total = 0;
    if (shared.IsCut(skip) && shared.IsCut(skip + sizeof(uint32_t)))
        total = shared.WordSum(skip);
    else  // a record changed by hand since the counts were taken
        total = FileByteCounts(image, size, {skip, skip + sizeof(uint32_t)}).WordSum(skip);
    // Adding word by word with the carry folded back in leaves 0 for a sum
    // of 0 and otherwise the number from 1 to 0xFFFF that the sum equals
    // modulo 0xFFFF.
    uint64_t folded = total == 0 ? 0 : (total - 1) % 0xFFFF + 1;
    result.computed = static_cast<uint32_t>(folded + size);
    return result;
}

}  // namespace tabrix
