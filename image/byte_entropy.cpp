#include "image/byte_entropy.h"

#include <algorithm>

#include "image/file_byte_counts.h"

namespace tabrix {

ByteEntropy MeasureByteEntropy(const CImageFile& image, uint64_t offset, uint64_t size) {
    ByteEntropy result;
    uint64_t fileSize = image.InputSize();
    if (offset >= fileSize || size == 0) return result;
    uint64_t end = offset + std::min(size, fileSize - offset);  // no wrap: both below the file size

    // A stretch the shared counts are cut at (a section's raw data, the
    // overlay) costs no read of its own; any other (a record changed by
    // hand since the counts were taken) gets counts cut for it.
    ByteValueCounts counts{};
    const FileByteCounts& shared = ImageByteCounts(image);
    if (!shared.AddCounts(offset, end, counts, result.counted))
        FileByteCounts(image, fileSize, {offset, end}).AddCounts(offset, end, counts, result.counted);
    result.entropy = EntropyOfCounts(counts, result.counted);
    result.chiSquared = ChiSquaredOfCounts(counts, result.counted);
    return result;
}

bool MeasureSharedByteEntropy(const CImageFile& image, uint64_t offset, uint64_t size, ByteEntropy& measured) {
    measured = ByteEntropy{};
    uint64_t fileSize = image.InputSize();
    if (offset >= fileSize || size == 0) return true;
    uint64_t end = offset + std::min(size, fileSize - offset);
    ByteValueCounts counts{};
    if (!ImageByteCounts(image).AddCounts(offset, end, counts, measured.counted)) {
        measured.counted = end - offset;
        return false;
    }
    measured.entropy = EntropyOfCounts(counts, measured.counted);
    measured.chiSquared = ChiSquaredOfCounts(counts, measured.counted);
    return true;
}

}  // namespace tabrix
