// The section table as a sorted table of RVA ranges, built once per load,
// so that translating an RVA costs a binary search instead of a walk of up
// to 96 entries for every name a table holds.
#pragma once

#include <cstdint>

#include "image/pe_structs.h"

namespace tabrix {

// Room in the record for section headers; a larger NumberOfSections loads
// its first kMaxSectionHeaders entries and everything that walks the table
// stops there.
constexpr int kMaxSectionHeaders = 96;

class SectionRanges {
public:
    // Takes the first count entries of the table, in table order.
    void Build(const IMAGE_SECTION_HEADER* sections, int count);

    // The rule of the table walk it replaces: the LAST section in table
    // order whose [VirtualAddress, VirtualAddress + SizeOfRawData) holds
    // the RVA; -1 when none does. The end is a sum modulo 2^32, and a
    // section whose end wraps past 2^32 holds no RVA at all.
    int Find(uint32_t rva) const;

    // The lowest VirtualAddress of any entry, empty ones included;
    // UINT32_MAX for an empty table.
    uint32_t LowestStart() const { return m_lowestStart; }

private:
    // Each piece runs from its start up to the next piece's start; the last
    // (always held by none) runs to 2^32, and below the first start no
    // section holds anything. Every section adds at most two starts.
    static constexpr int kMaxPieces = 2 * kMaxSectionHeaders;
    uint32_t m_start[kMaxPieces] = {};
    int16_t m_section[kMaxPieces] = {};  // the winning entry, -1 for none
    int m_pieces = 0;
    uint32_t m_lowestStart = UINT32_MAX;
};

}  // namespace tabrix
