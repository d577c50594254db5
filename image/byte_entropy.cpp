#include "image/byte_entropy.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/file_byte_counts.h"

namespace tabrix {

namespace {
constexpr uint32_t kChunkSize = 64 * 1024;
// A table for each byte of a load, so that runs of one byte value (zero
// padding) do not wait on one counter.
constexpr int kTables = 8;
}  // namespace

ByteEntropy MeasureByteEntropy(const CImageFile& image, uint64_t offset, uint64_t size) {
    ByteEntropy result;
    uint64_t fileSize = image.InputSize();
    if (offset >= fileSize || size == 0) return result;
    uint64_t end = offset + std::min(size, fileSize - offset);  // no wrap: both below the file size

    // A stretch the shared counts are cut at (a section's raw data, the
    // overlay) costs no read of its own.
    ByteValueCounts counts{};
    const FileByteCounts& shared = ImageByteCounts(image);
    if (shared.Size() == fileSize && shared.AddCounts(offset, end, counts, result.counted)) {
        result.entropy = EntropyOfCounts(counts, result.counted);
        return result;
    }
    counts.fill(0);
    std::vector<uint8_t> chunk(kChunkSize);
    uint32_t tables[kTables][256];
    for (uint64_t position = offset; position < end;) {
        uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kChunkSize, end - position));
        uint32_t got = image.ReadAt(position, chunk.data(), want);
        if (got == 0) break;  // the file ended sooner than it said
        std::fill(&tables[0][0], &tables[0][0] + kTables * 256, 0u);
        // Eight bytes a load, one to each table.
        uint32_t i = 0;
        for (; i + kTables <= got; i += kTables) {
            uint64_t word;
            std::memcpy(&word, chunk.data() + i, sizeof word);
            for (int b = 0; b < kTables; ++b) ++tables[b][(word >> (8 * b)) & 0xFF];
        }
        for (; i < got; ++i) ++tables[0][chunk[i]];
        for (int value = 0; value < 256; ++value)
            for (int t = 0; t < kTables; ++t) counts[value] += tables[t][value];
        position += got;
        result.counted += got;
    }
    result.entropy = EntropyOfCounts(counts, result.counted);
    return result;
}

}  // namespace tabrix
