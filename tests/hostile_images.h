// Cache-hostile images: export names or import thunks that point, row after
// row, at names in ever other 32 KiB blocks of the file, each name
// straddling a block boundary, cycling over more blocks than a small cache
// of them would hold. Their calm twins have the same tables with the names
// packed close together. Every one of them loads, and its report runs to
// the ceiling.
#pragma once

#include <cstddef>
#include <vector>

#include "tests/damaged_images.h"

namespace tabrix::testing {

// SectionTable: export names that resolve through a full table of 96
// sections, each mapping one slice of the file, the names spread over the
// slices; its calm twin maps the whole file with one section, so both give
// the same export rows.
enum class HostileTable { ExportNames, ImportThunks, SectionTable };

// An image of `size` bytes (a multiple of 32 KiB, 640 KiB or more; 10 MiB
// or more for SectionTable).
Bytes CacheHostileImage(HostileTable table, size_t size, bool calm = false);
// The export and import tables at 640 KiB and 10 MiB and the section table
// at 10 MiB, named hostile-TABLE-SIZE.dll, and with withCalmTwins their calm
// twins, calm-TABLE-SIZE.dll.
std::vector<CorpusFile> CacheHostileCorpus(bool withCalmTwins);

}  // namespace tabrix::testing
