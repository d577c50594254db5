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
        // The four bytes of CheckSum count as zero, wherever e_lfanew puts
        // them; then a plain loop over the words, which the compiler can
        // widen.
        for (uint64_t at = skip; at < skip + 4; ++at)
            if (at >= position && at - position < got) chunk[at - position] = 0;
        uint64_t part = 0;  // at most 32,768 words of 0xFFFF: no overflow
        uint32_t even = got & ~1u;
        for (uint32_t i = 0; i < even; i += 2) part += chunk[i] | (chunk[i + 1] << 8);
        if (got & 1) part += chunk[got - 1];  // a last odd byte, as its word's low half
        sum += part;
        sum = Fold(sum);
    }
    result.computed = static_cast<uint32_t>(Fold(sum) + size);
    return result;
}

}  // namespace tabrix
