// Images for the file-layout parts (base relocations, exception table,
// section information, overlay): small well-formed ones for the golden
// reports, and their damaged twins for the corpus and the fuzz seeds.
#pragma once

#include <vector>

#include "tests/damaged_images.h"

namespace tabrix::testing {

// The sample with a .reloc section at 0x4000: a block for page 0x1000 of
// four HIGHLOW entries and an ABSOLUTE pad, and a block for page 0x2000 of
// a HIGHLOW and a DIR64 entry (0x0a00: type 0, 0x3a04, 0xa008).
PeBuilder RelocatedBuilder();
constexpr uint32_t kRelocRva = 0x4000;
constexpr uint32_t kSecondBlockRva = kRelocRva + 0x12;  // behind the first block's 18 bytes

// The x86_64 sample with a .pdata section at 0x4000 of three
// RUNTIME_FUNCTION entries; extraBytes more in the directory's Size.
PeBuilder PdataBuilder(uint32_t extraBytes = 0);
constexpr uint32_t kPdataRva = 0x4000;

// The sample with two sections named "/4" and "/16", resolved through a
// COFF string table at the end of the file (two symbol records, then the
// table: ".debug_info" at 4, ".zdebug_long_section_name" at 16), sections
// whose raw data has entropy 8 (0..255 twice) and 1 (256 'A' then 256 'B').
Bytes LongNamedImage();
// Where LongNamedImage's string table starts.
size_t LongNamedStringTable(const Bytes& image);

// The hostile shapes, named for a corpus folder; each loads.
std::vector<CorpusFile> LayoutPartCases();

}  // namespace tabrix::testing
