// The images docs/REPORT_FORMAT.md shows beside those of the damaged-image
// corpus: its examples name each image they come from, and
// tests/docs/report_format_examples.py runs them.
#pragma once

#include <vector>

#include "tests/damaged_images.h"

namespace tabrix::testing {

// Exports as linkers write them: names sorted, so a name's slot is not its
// index; an empty slot; a forwarder (an RVA inside the export directory);
// a function without a name; Base 5. Imports with hints, and a
// descriptor whose OriginalFirstThunk is 0 (its thunks are read from the
// address table).
Bytes ResolvedExportsImage();

// LongNamedImage with 27 bytes behind its string table: an overlay.
Bytes AppendedOverlayImage();

// The images above and SymbolTableImage, named as the examples name them.
std::vector<CorpusFile> DocExampleImages();

}  // namespace tabrix::testing
