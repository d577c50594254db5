// Remarks the loader parts share: where a virtual address or an RVA
// leads, and why a walk stopped short.
#pragma once

#include <cstdint>
#include <string>

#include "image/address_space.h"

namespace tabrix {

// "RVA 0X277e0 in .text", "RVA 0X9000 outside every section", "below
// ImageBase" or "4 GiB or more above ImageBase".
std::string VaRemark(const CImageFile& image, uint64_t va);
// What a section with an empty name is called in remarks.
constexpr std::string_view kNoSectionName = "(no name)";

// "in .text", "in (no name)" or "outside every section".
std::string RvaRemark(const CImageFile& image, uint32_t rva);
// The note of a part whose directory is not there: its data directory
// entry's VirtualAddress is 0, or the entry lies at or past
// NumberOfRvaAndSizes, where the loader looks at none. what names the
// structure ("bound imports").
std::string AbsentDirectoryNote(const CImageFile& image, int index, std::string_view what);
// A note when data directory index lies at or past NumberOfRvaAndSizes,
// for a part that shows its directory either way; "" otherwise.
std::string UncountedDirectoryNote(const CImageFile& image, int index);
// line, preceded by UncountedDirectoryNote's when there is one.
std::string WithUncountedNote(const CImageFile& image, int index, std::string_view line);
// Where an address read as an RVA leads nowhere: "RVA 0X9000 lies in no
// section, nor in the headers".
std::string NowhereRemark(uint32_t rva);

// Why a walk of what (e.g. "the callback array") stopped short; cap is the
// walk's cap, for WalkEnd::Cap.
std::string WalkEndReason(WalkEnd end, std::string_view what, uint64_t cap = 0);

}  // namespace tabrix
