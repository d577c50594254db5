#include "image/section_info.h"

#include <algorithm>
#include <cstring>

#include "image/byte_entropy.h"

namespace tabrix {

namespace {

// The offset N of a "/N" name: '/' then decimal digits up to the first NUL
// or the 8th byte. Anything else ("//" base-64 names included) is no long
// name and stays as stored.
bool LongNameIndex(const uint8_t (&name)[IMAGE_SIZEOF_SHORT_NAME], uint64_t& index) {
    if (name[0] != '/') return false;
    index = 0;
    int digits = 0;
    for (int i = 1; i < IMAGE_SIZEOF_SHORT_NAME && name[i] != 0; ++i, ++digits) {
        if (name[i] < '0' || name[i] > '9') return false;
        index = index * 10 + (name[i] - '0');  // at most 7 digits: no overflow
    }
    return digits > 0;
}

void ResolveName(const CImageFile& image, const IMAGE_SECTION_HEADER& header, SectionInfo& info) {
    const char* stored = reinterpret_cast<const char*>(header.Name);
    info.storedName.assign(stored, strnlen(stored, IMAGE_SIZEOF_SHORT_NAME));
    info.name = info.storedName;
    uint64_t index = 0;
    if (!LongNameIndex(header.Name, index)) return;
    if (image.m_fileHeader.PointerToSymbolTable == 0) {
        info.nameSource = SectionNameSource::NoStringTable;
        return;
    }
    info.nameOffset = StringTableOffset(image.m_fileHeader) + index;
    char buffer[kMaxLongNameSize];
    uint32_t got = image.ReadAt(info.nameOffset, buffer, kMaxLongNameSize);
    if (got == 0) {
        info.nameSource = SectionNameSource::PastFile;
        return;
    }
    const char* end = static_cast<const char*>(std::memchr(buffer, 0, got));
    info.name.assign(buffer, end ? static_cast<size_t>(end - buffer) : got);
    info.nameSource = end ? SectionNameSource::StringTable : SectionNameSource::NoTerminator;
}

// Raw data as the header states it; a section without raw data shares
// nothing. End offsets are 64-bit sums, so nothing wraps.
bool RawRangesMeet(uint64_t startA, uint64_t sizeA, uint64_t startB, uint64_t sizeB) {
    if (sizeA == 0 || sizeB == 0) return false;
    return startA < startB + sizeB && startB < startA + sizeA;
}

}  // namespace

uint64_t StringTableOffset(const IMAGE_FILE_HEADER& fileHeader) {
    return uint64_t{fileHeader.PointerToSymbolTable} + uint64_t{IMAGE_SIZEOF_SYMBOL} * fileHeader.NumberOfSymbols;
}

namespace {
// Which sections' raw data meet each section's, for a table of any size:
// the sections sorted by where their raw data start, so that those
// starting inside a section's raw data are one run of the order, and a
// tree of the largest end over that order finds those that start before
// it and reach into it. At most kMaxListedOverlaps are listed for one.
class OverlapFinder {
public:
    explicit OverlapFinder(const std::vector<IMAGE_SECTION_HEADER>& headers) : m_headers(headers) {
        for (size_t i = 0; i < headers.size(); ++i)
            if (headers[i].SizeOfRawData != 0) m_order.push_back(static_cast<int>(i));
        std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) { return Start(a) < Start(b); });
        m_leaves = 1;
        while (m_leaves < m_order.size()) m_leaves *= 2;
        m_maxEnd.assign(2 * m_leaves, 0);
        for (size_t k = 0; k < m_order.size(); ++k) m_maxEnd[m_leaves + k] = End(m_order[k]);
        for (size_t node = m_leaves; node-- > 1;) m_maxEnd[node] = std::max(m_maxEnd[2 * node], m_maxEnd[2 * node + 1]);
    }

    void Find(int section, SectionInfo& info) const {
        if (m_headers[static_cast<size_t>(section)].SizeOfRawData == 0) return;
        const uint64_t start = Start(section), end = End(section);
        auto startsBefore = [&](uint64_t at) {
            return static_cast<size_t>(std::lower_bound(m_order.begin(), m_order.end(), at,
                                                        [&](int s, uint64_t v) { return Start(s) < v; }) -
                                       m_order.begin());
        };
        const size_t from = startsBefore(start), to = startsBefore(end);
        std::vector<int>& found = info.overlaps;
        // Those starting inside it, then those starting before it that reach into it.
        for (size_t k = from; k < to && found.size() <= kMaxListedOverlaps; ++k)
            if (m_order[k] != section) found.push_back(m_order[k]);
        Reaching(1, 0, m_leaves, from, start, section, found);
        info.overlapsCut = found.size() > kMaxListedOverlaps;
        if (info.overlapsCut) found.resize(kMaxListedOverlaps);
        std::sort(found.begin(), found.end());
    }

private:
    uint64_t Start(int i) const { return m_headers[static_cast<size_t>(i)].PointerToRawData; }
    uint64_t End(int i) const { return Start(i) + m_headers[static_cast<size_t>(i)].SizeOfRawData; }

    // The sections among the first limit of the order whose raw data end
    // past at, under node (covering [low, high)), until one more than the cap.
    void Reaching(size_t node, size_t low, size_t high, size_t limit, uint64_t at, int self,
                  std::vector<int>& found) const {
        if (low >= limit || m_maxEnd[node] <= at || found.size() > kMaxListedOverlaps) return;
        if (high - low == 1) {
            if (m_order[low] != self) found.push_back(m_order[low]);
            return;
        }
        size_t middle = (low + high) / 2;
        Reaching(2 * node, low, middle, limit, at, self, found);
        Reaching(2 * node + 1, middle, high, limit, at, self, found);
    }

    const std::vector<IMAGE_SECTION_HEADER>& m_headers;
    std::vector<int> m_order;
    size_t m_leaves = 1;
    std::vector<uint64_t> m_maxEnd;
};
}  // namespace

std::vector<SectionInfo> ReadSectionInfo(const CImageFile& image) {
    uint32_t sizeOfHeaders = 0;
    image.VisitOptionalHeader([&](const auto& optional) { sizeOfHeaders = optional.SizeOfHeaders; });
    const std::vector<IMAGE_SECTION_HEADER>& headers = image.AllSections().headers;
    const OverlapFinder overlaps(headers);
    std::vector<SectionInfo> sections(headers.size());
    for (size_t i = 0; i < headers.size(); ++i) {
        const IMAGE_SECTION_HEADER& header = headers[i];
        SectionInfo& info = sections[i];
        ResolveName(image, header, info);
        info.PointerToRawData = header.PointerToRawData;
        info.SizeOfRawData = header.SizeOfRawData;
        ByteEntropy measured;
        if (i < static_cast<size_t>(kMaxMeasuredSections))
            measured = MeasureByteEntropy(image, header.PointerToRawData, header.SizeOfRawData);
        else
            info.entropyMeasured = MeasureSharedByteEntropy(image, header.PointerToRawData, header.SizeOfRawData, measured);
        info.bytesCounted = measured.counted;
        info.entropy = measured.entropy;
        info.chiSquared = measured.chiSquared;
        info.overlapsHeaders = RawRangesMeet(header.PointerToRawData, header.SizeOfRawData, 0, sizeOfHeaders);
        overlaps.Find(static_cast<int>(i), info);
    }
    return sections;
}

}  // namespace tabrix
