// Test images with the provenance structures no image on a build machine
// is sure to have: a debug directory with RSDS, NB10 and VC_FEATURE
// entries, a Rich header, a certificate table and a .NET runtime header;
// and the hostile shapes of each.
#pragma once

#include <string>
#include <vector>

#include "tests/damaged_images.h"
#include "tests/pe_builder.h"

namespace tabrix::testing {

// Where the provenance image holds its structures.
constexpr uint32_t kProvenanceLfanew = 0xC0;
constexpr uint32_t kDebugRva = 0x4000;
constexpr uint32_t kClrRva = 0x5000;

// The sample (in either layout) with all five structures.
Bytes ProvenanceImage(ImageLayout layout = ImageLayout::Pe32);

// The Rich checksum as the linker computes it over the first `start`
// bytes and the (id, count) pairs: written here so that the test images
// carry a key that matches.
uint32_t LinkerRichChecksum(const Bytes& image, uint32_t start, const std::vector<std::pair<uint32_t, uint32_t>>& entries);

// The hostile shapes of the provenance structures, each with a line the
// text report must hold.
struct ProvenanceCase {
    std::string name;
    Bytes bytes;
    std::string expected;  // a text the report holds
};
std::vector<ProvenanceCase> HostileProvenanceCases();

}  // namespace tabrix::testing
