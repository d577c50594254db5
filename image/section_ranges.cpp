#include "image/section_ranges.h"

#include <algorithm>
#include <queue>

namespace tabrix {

namespace {
struct Range {
    uint32_t start;
    uint32_t end;
    int32_t index;
};
}  // namespace

void SectionRanges::Build(const IMAGE_SECTION_HEADER* sections, int count, SectionExtent extent) {
    count = std::clamp(count, 0, kMaxSectionTableEntries);
    std::vector<Range> ranges;
    ranges.reserve(static_cast<size_t>(count));
    std::vector<uint32_t> points;
    points.reserve(2 * static_cast<size_t>(count));
    m_lowestStart = UINT32_MAX;
    for (int i = 0; i < count; ++i) {
        m_lowestStart = std::min(m_lowestStart, sections[i].VirtualAddress);
        // A sum modulo 2^32, as all RVA arithmetic here: an end that wraps
        // is below the start, and then the section holds nothing.
        uint32_t size = extent == SectionExtent::Memory ? std::max(sections[i].Misc, sections[i].SizeOfRawData)
                                                        : sections[i].SizeOfRawData;
        Range range{sections[i].VirtualAddress, sections[i].VirtualAddress + size, i};
        if (range.start >= range.end) continue;
        ranges.push_back(range);
        points.push_back(range.start);
        points.push_back(range.end);
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });

    // Between two neighbouring points no range starts or ends, so one
    // entry wins the whole piece: the last in table order that holds its
    // first RVA. A sweep over the points keeps the ranges begun so far by
    // index, the highest on top; one that has ended leaves when it comes
    // up. Each range enters and leaves once: n log n for any table.
    auto byIndex = [&](int a, int b) { return ranges[static_cast<size_t>(a)].index < ranges[static_cast<size_t>(b)].index; };
    std::priority_queue<int, std::vector<int>, decltype(byIndex)> open(byIndex);
    m_start.clear();
    m_section.clear();
    size_t next = 0;
    for (uint32_t point : points) {
        while (next < ranges.size() && ranges[next].start <= point) open.push(static_cast<int>(next++));
        while (!open.empty() && ranges[static_cast<size_t>(open.top())].end <= point) open.pop();
        int32_t winner = open.empty() ? -1 : ranges[static_cast<size_t>(open.top())].index;
        if (!m_section.empty() && m_section.back() == winner) continue;
        m_start.push_back(point);
        m_section.push_back(winner);
    }
}

int SectionRanges::Find(uint32_t rva) const {
    // The last piece that starts at or below rva; below the first, none.
    auto after = std::upper_bound(m_start.begin(), m_start.end(), rva);
    if (after == m_start.begin()) return -1;
    return m_section[static_cast<size_t>(after - m_start.begin() - 1)];
}

}  // namespace tabrix
