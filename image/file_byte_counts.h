// Counts of each byte value in the input file, taken in one pass and kept
// stretch by stretch. The file is cut at every offset a measure starts or
// ends at (each section's raw data, the overlay, the CheckSum field), and
// each stretch between two cuts keeps its counts of byte values at even
// and at odd offsets. The entropy of any run of stretches and the image
// checksum (a sum of 16-bit little-endian words: low bytes at even
// offsets, high bytes at odd ones) both follow from these counts, so the
// parts that need them share one read of the file instead of one each.
// Readers that need the bytes in file order (the digests) ride the same
// pass: each is fed every chunk as it is read.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "image/image_file.h"

namespace tabrix {

using ByteValueCounts = std::array<uint64_t, 256>;

// A reader of the file's bytes in file order: called with each chunk's
// offset and bytes, chunk after chunk from offset 0, until the file ends.
using InOrderReader = std::function<void(uint64_t position, const uint8_t* bytes, uint32_t size)>;

// Feeds each reader the file's first size bytes in order, the readers side
// by side, each on a thread of its own where one can be had.
void ReadInOrder(const CImageFile& image, uint64_t size, std::span<const InOrderReader> readers);

class FileByteCounts {
public:
    // One pass over the file's first size bytes, cut at cuts (any order;
    // duplicates and cuts at or past size are dropped). Stops early where
    // the file ends sooner than size: later stretches count nothing. A
    // large mapped file is counted by several threads, a piece each.
    // Each of readers is fed the same bytes in order: chunk by chunk as
    // they are counted, or, for a file counted in pieces, on a thread of
    // its own beside the pieces.
    FileByteCounts(const CImageFile& image, uint64_t size, std::vector<uint64_t> cuts,
                   std::span<const InOrderReader> readers = {});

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
    void CountInPieces(const CImageFile& image, std::span<const InOrderReader> readers);
    // Counts [begin, end) into stretches, reading with read(offset, to,
    // count), and hands each chunk to readers.
    template <typename Read>
    void CountRange(std::vector<Stretch>& stretches, uint64_t begin, uint64_t end, Read read,
                    std::span<const InOrderReader> readers = {}) const;
    void CountChunk(std::vector<Stretch>& stretches, const uint8_t* bytes, uint64_t position, uint32_t size) const;

    uint64_t m_size = 0;
    std::vector<Stretch> m_stretches;
};

// The counts the entropy and checksum measures of image share, taken on
// first use and kept with the record until its file or section table
// changes. Cut at ImageCountCuts.
const FileByteCounts& ImageByteCounts(const CImageFile& image);
// The raw data bounds of the table's first kMaxMeasuredSections sections
// (image/section_info.h), the overlay's start and the CheckSum field's
// four bytes.
std::vector<uint64_t> ImageCountCuts(const CImageFile& image);

// Shannon entropy, in bits per byte, of total bytes counted in counts;
// 0 for none. Summed as pefile sums it, so that the two agree closely.
double EntropyOfCounts(const ByteValueCounts& counts, uint64_t total);
// Pearson's chi-squared statistic of the counts against bytes spread
// evenly over the 256 values: the sum of (count - total/256)^2 / (total/256);
// 0 for none. Low for encrypted or compressed data, high for code and text.
double ChiSquaredOfCounts(const ByteValueCounts& counts, uint64_t total);

}  // namespace tabrix
