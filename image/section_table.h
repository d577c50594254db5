// The whole section table as the loader reads it: NumberOfSections
// entries, up to 65,535, where the record holds only the first 96 for the
// default parts. The optional parts and their RVA lookups read this one.
#pragma once

#include <cstdint>
#include <vector>

#include "image/pe_structs.h"
#include "image/section_ranges.h"

namespace tabrix {

struct SectionTable {
    std::vector<IMAGE_SECTION_HEADER> headers;
    // By SizeOfRawData, for file offsets (as the record's RVA lookups).
    SectionRanges ranges;
    // By the memory each section takes, for which section an RVA is in.
    SectionRanges memory;
    // The file ends inside the table: fewer entries than NumberOfSections.
    bool cut = false;

    int Count() const { return static_cast<int>(headers.size()); }
};

}  // namespace tabrix
