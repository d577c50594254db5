// Counts of each byte value in the input file, taken in one pass and kept
// stretch by stretch. The file is cut at every offset a measure starts or
// ends at (each section's raw data, the overlay, the CheckSum field), and
// each stretch between two cuts keeps its counts of byte values at even
// and at odd offsets. The entropy of any run of stretches and the image
// checksum (a sum of 16-bit little-endian words: low bytes at even
// offsets, high bytes at odd ones) both follow from these counts, so the
// parts that need them share one read of the file instead of one each.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "image/image_file.h"

namespace tabrix {

using ByteValueCounts = std::array<uint64_t, 256>;

class FileByteCounts {
public:
    // One pass over the file's first size bytes, cut at cuts (any order;
    // duplicates and cuts at or past size are dropped). Stops early where
    // the file ends sooner than size: later stretches count nothing. A
    // large mapped file is counted by several threads, a piece each.
    FileByteCounts(const CImageFile& image, uint64_t size, std::vector<uint64_t> cuts);

    // Adds the counts of [begin, end), end clamped to the file's size, to
    // counts, and returns how many bytes that was; false when begin or end
    // is not a cut (nor 0 nor the size), and counts is untouched then.
    bool AddCounts(uint64_t begin, uint64_t end, ByteValueCounts& counts, uint64_t& total) const;

    // The sum of the file's 16-bit words, every stretch counted but the one
    // starting at skip (the CheckSum field); no stretch is left out when
    // none starts there.
    uint64_t WordSum(uint64_t skip) const;

    // Whether a stretch starts at offset, or offset is at or past the end.
    bool IsCut(uint64_t offset) const { return IndexOf(offset) >= 0; }

private:
    struct Stretch {
        uint64_t begin;
        ByteValueCounts even{};
        ByteValueCounts odd{};
    };
    // The stretch starting at offset, or the stretch count when offset is
    // the end; -1 when no stretch starts there.
    long IndexOf(uint64_t offset) const;
    // The stretch holding offset, of stretches starting with one at or
    // before it.
    static std::vector<Stretch>::iterator StretchHolding(std::vector<Stretch>& stretches, uint64_t offset);
    void CountInPieces(const CImageFile& image);
    // Counts [begin, end) into stretches, reading with read(offset, to, count).
    template <typename Read>
    void CountRange(std::vector<Stretch>& stretches, uint64_t begin, uint64_t end, Read read) const;
    void CountChunk(std::vector<Stretch>& stretches, const uint8_t* bytes, uint64_t position, uint32_t size) const;

    uint64_t m_size = 0;
    std::vector<Stretch> m_stretches;
};

// The counts the entropy and checksum measures of image share, taken on
// first use and kept with the record until its file or section table
// changes. Cut at each held section's raw data bounds, the overlay's
// start and the CheckSum field.
const FileByteCounts& ImageByteCounts(const CImageFile& image);

// Shannon entropy, in bits per byte, of total bytes counted in counts;
// 0 for none. Summed as pefile sums it, so that the two agree closely.
double EntropyOfCounts(const ByteValueCounts& counts, uint64_t total);

}  // namespace tabrix
