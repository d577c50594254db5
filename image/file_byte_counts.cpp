#include "image/file_byte_counts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "image/image_checksum.h"
#include "image/image_overlay.h"
#include "image/section_info.h"
#include "platform/side_by_side.h"

namespace tabrix {

namespace {
constexpr uint32_t kChunkSize = 64 * 1024;  // even: a chunk's offsets keep the file's parity
// A table for each byte of an 8-byte load, so that runs of one byte value
// (zero padding) do not wait on one counter. Loads start at even offsets,
// so tables 0, 2, 4, 6 count even offsets and 1, 3, 5, 7 odd ones.
constexpr int kTables = 8;
// A file of at least two pieces of this size is counted piece by piece,
// by up to kMostPieces threads at once.
constexpr uint64_t kPieceSize = 256 * 1024;
constexpr uint64_t kMostPieces = 4;
}  // namespace

namespace {
// Feeds one reader the file's first size bytes in order.
void FeedInOrder(const CImageFile& image, uint64_t size, const InOrderReader& reader) {
    thread_local std::vector<uint8_t> chunk(kChunkSize);
    for (uint64_t position = 0; position < size; position += kChunkSize) {
        uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kChunkSize, size - position));
        uint32_t got = image.ReadBeside(position, chunk.data(), want);
        reader(position, chunk.data(), got);
        if (got < want) break;  // the file ended sooner than it said
    }
}
}  // namespace

void ReadInOrder(const CImageFile& image, uint64_t size, std::span<const InOrderReader> readers) {
    if (!image.CanReadBeside()) {  // one read at a time: every reader takes each chunk in turn
        std::vector<uint8_t> chunk(kChunkSize);
        for (uint64_t position = 0; position < size; position += kChunkSize) {
            uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kChunkSize, size - position));
            uint32_t got = image.ReadAt(position, chunk.data(), want);
            for (const InOrderReader& reader : readers) reader(position, chunk.data(), got);
            if (got < want) break;
        }
        return;
    }
    std::vector<std::function<void()>> jobs;
    for (const InOrderReader& reader : readers)
        jobs.push_back([&image, size, &reader] { FeedInOrder(image, size, reader); });
    platform::RunSideBySide(jobs);
}

FileByteCounts::FileByteCounts(const CImageFile& image, uint64_t size, std::vector<uint64_t> cuts,
                               std::span<const InOrderReader> readers)
    : m_size(size) {
    cuts.push_back(0);
    std::erase_if(cuts, [&](uint64_t cut) { return cut >= size && cut != 0; });
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    if (size == 0) return;
    m_stretches.resize(cuts.size());
    for (size_t i = 0; i < cuts.size(); ++i) m_stretches[i].begin = cuts[i];

    if (size / kPieceSize >= 2 && image.CanReadBeside())
        CountInPieces(image, readers);
    else
        CountRange(
            m_stretches, 0, size, [&](uint64_t at, uint8_t* to, uint32_t n) { return image.ReadAt(at, to, n); },
            readers);
}

void FileByteCounts::CountInPieces(const CImageFile& image, std::span<const InOrderReader> readers) {
    uint64_t size = m_size;
    uint64_t pieces = std::min(kMostPieces, size / kPieceSize);
    auto readBeside = [&](uint64_t at, uint8_t* to, uint32_t n) { return image.ReadBeside(at, to, n); };
    uint64_t pieceSize = (size / pieces + kChunkSize - 1) / kChunkSize * kChunkSize;
    // Each piece counts the stretches it reaches into counts of its own,
    // added up once all are done. The calling thread keeps them for its
    // next images: fresh memory for every image's pieces costs more in
    // page faults than their counting.
    thread_local std::vector<std::vector<Stretch>> pieceCounts;
    pieceCounts.resize(static_cast<size_t>(pieces));
    std::vector<size_t> firstStretch(static_cast<size_t>(pieces));
    std::vector<std::function<void()>> jobs;
    for (size_t piece = 0; piece < pieces; ++piece) {
        uint64_t begin = std::min(size, piece * pieceSize);
        uint64_t end = piece + 1 == pieces ? size : std::min(size, begin + pieceSize);
        auto first = StretchHolding(m_stretches, begin);
        auto last = StretchHolding(m_stretches, end - 1) + 1;
        firstStretch[piece] = static_cast<size_t>(first - m_stretches.begin());
        std::vector<Stretch>* own = &pieceCounts[piece];
        own->resize(static_cast<size_t>(last - first));
        for (size_t i = 0; i < own->size(); ++i) (*own)[i] = Stretch{first[i].begin};
        jobs.push_back([this, own, begin, end, &readBeside] { CountRange(*own, begin, end, readBeside); });
    }
    // The in-order readers take longer than a piece: they go first, so
    // that none waits behind a piece for a thread.
    std::vector<std::function<void()>> all;
    for (const InOrderReader& reader : readers)
        all.push_back([&image, size, &reader] { FeedInOrder(image, size, reader); });
    all.insert(all.end(), jobs.begin(), jobs.end());
    platform::RunSideBySide(all);
    for (size_t piece = 0; piece < pieces; ++piece) {
        const std::vector<Stretch>& own = pieceCounts[piece];
        for (size_t i = 0; i < own.size(); ++i) {
            Stretch& into = m_stretches[firstStretch[piece] + i];
            for (int value = 0; value < 256; ++value) {
                into.even[value] += own[i].even[value];
                into.odd[value] += own[i].odd[value];
            }
        }
    }
}

template <typename Read>
void FileByteCounts::CountRange(std::vector<Stretch>& stretches, uint64_t begin, uint64_t end, Read read,
                                std::span<const InOrderReader> readers) const {
    thread_local std::vector<uint8_t> chunk(kChunkSize);
    for (uint64_t position = begin; position < end; position += kChunkSize) {
        uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kChunkSize, end - position));
        uint32_t got = read(position, chunk.data(), want);
        CountChunk(stretches, chunk.data(), position, got);
        for (const InOrderReader& reader : readers) reader(position, chunk.data(), got);
        if (got < want) break;  // the file ended sooner than it said
    }
}

void FileByteCounts::CountChunk(std::vector<Stretch>& stretches, const uint8_t* bytes, uint64_t position,
                                uint32_t size) const {
    uint32_t tables[kTables][256];
    // The stretch holding the chunk's first byte, then each one it reaches.
    auto stretch = StretchHolding(stretches, position);
    for (uint32_t from = 0; from < size; ++stretch) {
        uint64_t stretchEnd = stretch + 1 == stretches.end() ? m_size : (stretch + 1)->begin;
        uint32_t to = static_cast<uint32_t>(std::min<uint64_t>(size, stretchEnd - position));
        std::memset(tables, 0, sizeof tables);
        uint32_t i = from;
        if (i & 1) ++tables[1][bytes[i++]];
        // Zero padding fills much of an image: a load of zeros is counted
        // at once.
        uint32_t zeroLoads = 0;
        for (; i + kTables <= to; i += kTables) {
            uint64_t word;
            std::memcpy(&word, bytes + i, sizeof word);
            if (word == 0) {
                ++zeroLoads;
                continue;
            }
            for (int b = 0; b < kTables; ++b) ++tables[b][(word >> (8 * b)) & 0xFF];
        }
        tables[0][0] += zeroLoads * (kTables / 2);
        tables[1][0] += zeroLoads * (kTables / 2);
        for (; i < to; ++i) ++tables[i & 1][bytes[i]];
        for (int value = 0; value < 256; ++value) {
            stretch->even[value] += tables[0][value] + tables[2][value] + tables[4][value] + tables[6][value];
            stretch->odd[value] += tables[1][value] + tables[3][value] + tables[5][value] + tables[7][value];
        }
        from = to;
    }
}

std::vector<FileByteCounts::Stretch>::iterator FileByteCounts::StretchHolding(std::vector<Stretch>& stretches,
                                                                             uint64_t offset) {
    return std::upper_bound(stretches.begin(), stretches.end(), offset,
                            [](uint64_t at, const Stretch& s) { return at < s.begin; }) - 1;
}

long FileByteCounts::IndexOf(uint64_t offset) const {
    if (offset >= m_size) return static_cast<long>(m_stretches.size());
    auto found = std::lower_bound(m_stretches.begin(), m_stretches.end(), offset,
                                  [](const Stretch& s, uint64_t at) { return s.begin < at; });
    if (found == m_stretches.end() || found->begin != offset) return -1;
    return static_cast<long>(found - m_stretches.begin());
}

bool FileByteCounts::AddCounts(uint64_t begin, uint64_t end, ByteValueCounts& counts, uint64_t& total) const {
    total = 0;
    long first = IndexOf(begin);
    long last = IndexOf(std::max(begin, end));
    if (first < 0 || last < 0) return false;
    for (long i = first; i < last; ++i) {
        const Stretch& stretch = m_stretches[static_cast<size_t>(i)];
        for (int value = 0; value < 256; ++value) {
            uint64_t both = stretch.even[value] + stretch.odd[value];
            counts[value] += both;
            total += both;
        }
    }
    return true;
}

uint64_t FileByteCounts::WordSum(uint64_t skip) const {
    uint64_t sum = 0;
    for (const Stretch& stretch : m_stretches) {
        if (stretch.begin == skip) continue;
        for (uint64_t value = 0; value < 256; ++value)
            sum += value * stretch.even[value] + (value << 8) * stretch.odd[value];
    }
    return sum;
}

// Each stretch keeps 4 KiB of counts: a hostile table of 65,535 sections
// would ask for half a gigabyte, so only the first kMaxMeasuredSections cut.
std::vector<uint64_t> ImageCountCuts(const CImageFile& image) {
    std::vector<uint64_t> cuts;
    const std::vector<IMAGE_SECTION_HEADER>& headers = image.AllSections().headers;
    for (size_t i = 0; i < headers.size() && i < static_cast<size_t>(kMaxMeasuredSections); ++i) {
        const IMAGE_SECTION_HEADER& section = headers[i];
        cuts.push_back(section.PointerToRawData);
        cuts.push_back(uint64_t{section.PointerToRawData} + section.SizeOfRawData);
    }
    cuts.push_back(LocateImageOverlay(image).offset);
    uint64_t checkSum = CheckSumFieldOffset(image);
    cuts.push_back(checkSum);
    cuts.push_back(checkSum + sizeof(uint32_t));
    return cuts;
}

const FileByteCounts& ImageByteCounts(const CImageFile& image) {
    if (!image.m_byteCounts)
        image.m_byteCounts = std::make_shared<const FileByteCounts>(image, image.InputSize(), ImageCountCuts(image));
    return *image.m_byteCounts;
}

double EntropyOfCounts(const ByteValueCounts& counts, uint64_t total) {
    double entropy = 0;
    for (uint64_t count : counts) {
        if (count == 0) continue;
        double p = static_cast<double>(count) / static_cast<double>(total);
        entropy -= p * std::log2(p);
    }
    return entropy;
}

double ChiSquaredOfCounts(const ByteValueCounts& counts, uint64_t total) {
    if (total == 0) return 0;
    double expected = static_cast<double>(total) / 256.0;
    double sum = 0;
    for (uint64_t count : counts) {
        double difference = static_cast<double>(count) - expected;
        sum += difference * difference / expected;
    }
    return sum;
}

}  // namespace tabrix
