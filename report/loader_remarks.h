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
// "in .text" or "outside every section".
std::string RvaRemark(const CImageFile& image, uint32_t rva);
// Why a walk of what (e.g. "the callback array") stopped short; cap is the
// walk's cap, for WalkEnd::Cap.
std::string WalkEndReason(WalkEnd end, std::string_view what, uint64_t cap = 0);

}  // namespace tabrix
