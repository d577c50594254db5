// The damaged-image corpus: the sample image built by the test image
// builder, then damaged the ways broken and hostile files are. Everything
// here is deterministic, so a case that fails can be rebuilt byte for byte,
// and each corpus file carries the load step it is known to stop at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/report_run.h"
#include "tests/pe_builder.h"

namespace tabrix::testing {

// File offset of field `fieldOffset` of section-table entry `index`.
size_t SectionEntryOffset(const Bytes& image, int index, size_t fieldOffset = 0);
// File offset of optional-header field `fieldOffset`.
size_t OptionalHeaderOffset(const Bytes& image, size_t fieldOffset);
// File offset of the export directory of an image built by SampleBuilder().
size_t SampleExportDirectoryOffset(const Bytes& image);
// The load step that comes up short for the sample image cut to length
// bytes: the first whose bytes lie past the cut (LoadStep::None when every
// header and the export directory are whole).
LoadStep TruncatedSampleFailsAt(size_t length);

// The sample with `entries` section-table entries (its three, then empty
// ones) and NumberOfSections `count`. Entry 97, when present, lies over the
// export directory with bytes of 0xEE, so walking it would show.
Bytes SampleWithSectionTable(int entries, uint16_t count);
// The sample with e_lfanew replaced.
Bytes SampleWithLfanew(uint32_t lfanew);
// The sample whose export directory RVA is rva (0: no export directory).
Bytes SampleWithExportRva(uint32_t rva);
// A fourth section over .rdata, later in the table, whose copy of the
// export data names its first function Omega instead of Alpha.
Bytes OverlappingSections();
// entries sections, each from offset 0 to past the file's end, in a file of
// at least fileSize bytes.
Bytes SectionsCoveringTheFile(int entries, size_t fileSize);
// A fourth section whose VirtualAddress + SizeOfRawData passes 2^32, with
// the export directory RVA set to exportRva.
Bytes WrappingSection(uint32_t exportRva);
// .rdata's PointerToRawData moved to 2^31 + its offset: not positionable.
Bytes RawPointerPastSignedRange();
// Export arrays starting just below 2^32, so every cursor wraps to a
// section at RVA 0 after two rows.
Bytes WrappingExportCursors();
// NumberOfFunctions 0xFFFFFFFF.
Bytes EndlessExports();

// A string or table that runs into the end of the file (cut), and the same
// file with the zero padding behind it still in place (padded).
// What the cut file's tables must show is recorded with each case.
struct Unterminated {
    std::string name;
    Bytes padded;
    Bytes cut;
    std::vector<std::string> shownTexts;  // texts the tables' report holds
    bool readsAsTheSample = false;        // the tables read exactly as the sample's
};
std::vector<Unterminated> UnterminatedCases();
// The module name: 300 'A' bytes running to the end of the file.
Bytes OverlongModuleName();

// The sample's headers followed by 0xFF bytes up to size.
Bytes FloodAfterHeaders(size_t size);
// Lines of ASCII text up to size bytes.
Bytes PlainText(size_t size);

// The sample built for x86_64, in the PE32+ layout.
Bytes BuildPe32PlusSampleImage();
// That sample with KERNEL32's lookup array moved to `thunks` 8-byte thunks
// of 0xFF bytes that run to the end of the file.
Bytes Pe32PlusHugeThunkArray(size_t thunks);

// A damaged PE32+ image (or a PE32 one whose header sizes disagree) with
// the load step that fails in each reading (LoadStep::None: it loads).
struct Pe32PlusCase {
    std::string name;
    Bytes bytes;
    LoadStep pe32Step;
    LoadStep autoStep;
};
std::vector<Pe32PlusCase> DamagedPe32PlusCases();

struct CorpusFile {
    std::string name;  // a file name for a corpus folder
    Bytes bytes;
    LoadStep failedStep;  // the step its load stops at; LoadStep::None: it loads
};
// Export and import tables shaped against the resolved JSON tables;
// withEndless adds one whose names list runs to the report's ceiling.
std::vector<CorpusFile> ExportTableShapes(bool withEndless);

// Every case above, and the sample truncated at every length.
std::vector<CorpusFile> DamagedCorpus();
// Small images for a fuzzer to start from.
std::vector<CorpusFile> FuzzSeeds();

}  // namespace tabrix::testing
