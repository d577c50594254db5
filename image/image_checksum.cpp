#include "image/image_checksum.h"

#include <vector>

namespace tabrix {

namespace {
// CheckSum's place in either optional header layout.
constexpr uint32_t kCheckSumOffsetInOptionalHeader = 64;
constexpr uint32_t kOptionalHeaderOffset = 24;  // behind the signature and file header
constexpr uint32_t kChunkSize = 64 * 1024;

uint32_t Fold(uint64_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum);
}
}  // namespace

ImageChecksum ComputeImageChecksum(const CImageFile& image) {
    ImageChecksum result;
    result.stored = image.m_optionalHeader.CheckSum;  // the same offset in PE32+
    uint64_t size = image.InputSize();
    // A sum modulo 2^32 as 64-bit offsets go: an e_lfanew past the file
    // leaves every byte counted.
    uint64_t skip = static_cast<uint64_t>(static_cast<uint32_t>(image.m_dosHeader.e_lfanew)) +
                    kOptionalHeaderOffset + kCheckSumOffsetInOptionalHeader;

    std::vector<uint8_t> chunk(kChunkSize);
    uint64_t sum = 0;
    for (uint64_t position = 0; position < size; position += kChunkSize) {
        uint32_t got = image.ReadAt(position, chunk.data(), kChunkSize);
        if (got == 0) break;  // the file ended sooner than it said
        for (uint32_t i = 0; i < got; i += 2) {
            uint64_t at = position + i;
            uint32_t word = chunk[i] | (i + 1 < got ? chunk[i + 1] << 8 : 0);
            // The four bytes of CheckSum count as zero. Word-aligned: skip
            // is e_lfanew + 88, and a word straddling it takes its half.
            for (uint32_t b = 0; b < 2 && i + b < got; ++b) {
                if (at + b >= skip && at + b < skip + 4) word &= b == 0 ? 0xFF00u : 0x00FFu;
            }
            sum += word;
        }
        sum = Fold(sum);
    }
    result.computed = static_cast<uint32_t>(Fold(sum) + size);
    return result;
}

}  // namespace tabrix
