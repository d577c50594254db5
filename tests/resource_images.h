// Images with resource trees for the tests, the damaged corpus and the
// fuzz seeds: a well-formed sample, and trees and version blocks damaged
// the ways hostile files damage them.
#pragma once

#include <string>
#include <vector>

#include "tests/pe_builder.h"

namespace tabrix::testing {

// The sample image with a .rsrc section at kResourceRva holding a named
// type MYDATA (name ONE), a version block (RT_VERSION 1, language 0x409)
// and a manifest (RT_MANIFEST 1) whose lines end in CR LF and hold a tab.
constexpr uint32_t kResourceRva = 0x4000;
Bytes ResourceSampleImage();

// The sample with its version block replaced by block.
Bytes ImageWithVersionBlock(const Bytes& block);

struct HostileResourceCase {
    std::string name;  // a file name stem
    Bytes bytes;
    std::string cut;   // the reason the text report gives, "" for none
    bool seed;         // small enough for a fuzz seed
};
// Looping, deep, wide, truncated and overlapping trees, names that are
// cut or not UTF-16, version blocks with each fault, a long manifest.
std::vector<HostileResourceCase> HostileResourceCases();

}  // namespace tabrix::testing
