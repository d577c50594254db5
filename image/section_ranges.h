// A section table as a sorted table of RVA ranges, built once per load,
// so that translating an RVA costs a binary search instead of a walk of
// the table for every name a table holds.
#pragma once

#include <cstdint>
#include <vector>

#include "image/pe_structs.h"

namespace tabrix {

// Room in the record for section headers; a larger NumberOfSections loads
// its first kMaxSectionHeaders entries, and the seven default parts stop
// there. The optional parts read the whole table (SectionTable).
constexpr int kMaxSectionHeaders = 96;
// The most entries a table can have: NumberOfSections is 16 bits.
constexpr int kMaxSectionTableEntries = 65535;

// How far a section reaches from its VirtualAddress: SizeOfRawData, as
// the record's RVA translation has it, or the larger of VirtualSize and
// SizeOfRawData, the memory the section takes.
enum class SectionExtent { RawData, Memory };

class SectionRanges {
public:
    // Takes the first count entries of the table, in table order.
    void Build(const IMAGE_SECTION_HEADER* sections, int count, SectionExtent extent = SectionExtent::RawData);

    // The rule of the table walk it replaces: the LAST section in table
    // order whose [VirtualAddress, VirtualAddress + its extent) holds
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
    std::vector<uint32_t> m_start;
    std::vector<int32_t> m_section;  // the winning entry, -1 for none
    uint32_t m_lowestStart = UINT32_MAX;
};

}  // namespace tabrix
