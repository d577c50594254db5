#include "image/section_ranges.h"

#include <algorithm>

namespace tabrix {

namespace {
struct Range {
    uint32_t start;
    uint32_t end;
};

// The range an entry holds; false when it holds nothing.
bool RangeOf(const IMAGE_SECTION_HEADER& section, Range& range) {
    // A sum modulo 2^32, as all RVA arithmetic here: an end that wraps is
    // below the start, and then the section holds nothing.
    range = {section.VirtualAddress, section.VirtualAddress + section.SizeOfRawData};
    return range.start < range.end;
}
}  // namespace

void SectionRanges::Build(const IMAGE_SECTION_HEADER* sections, int count) {
    // Bounded by the record's room: the arrays below are sized for it.
    count = std::clamp(count, 0, kMaxSectionHeaders);
    Range ranges[kMaxSectionHeaders];
    bool holds[kMaxSectionHeaders];
    uint32_t points[2 * kMaxSectionHeaders];
    int pointCount = 0;
    m_lowestStart = UINT32_MAX;
    for (int i = 0; i < count; ++i) {
        m_lowestStart = std::min(m_lowestStart, sections[i].VirtualAddress);
        holds[i] = RangeOf(sections[i], ranges[i]);
        if (!holds[i]) continue;
        points[pointCount++] = ranges[i].start;
        points[pointCount++] = ranges[i].end;
    }
    std::sort(points, points + pointCount);
    pointCount = static_cast<int>(std::unique(points, points + pointCount) - points);

    // Between two neighbouring points no range starts or ends, so one
    // entry wins the whole piece: the last in table order that holds its
    // first RVA.
    m_pieces = 0;
    for (int p = 0; p < pointCount; ++p) {
        int16_t winner = -1;
        for (int i = count - 1; i >= 0; --i) {
            if (holds[i] && ranges[i].start <= points[p] && points[p] < ranges[i].end) {
                winner = static_cast<int16_t>(i);
                break;
            }
        }
        if (m_pieces > 0 && m_section[m_pieces - 1] == winner) continue;
        m_start[m_pieces] = points[p];
        m_section[m_pieces] = winner;
        ++m_pieces;
    }
}

int SectionRanges::Find(uint32_t rva) const {
    // The last piece that starts at or below rva; below the first, none.
    const uint32_t* after = std::upper_bound(m_start, m_start + m_pieces, rva);
    if (after == m_start) return -1;
    return m_section[after - m_start - 1];
}

}  // namespace tabrix
