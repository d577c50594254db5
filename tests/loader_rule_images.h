// Images that each show one rule of how the loader reads the directories
// the optional parts walk: the resource tree found by its RVA whatever the
// directory's Size says, no directory at or past NumberOfRvaAndSizes, bound
// imports at their RVA, old-form delay imports read as virtual addresses,
// a HIGHADJ fix-up with its parameter, and a section table longer than the
// record's 96 entries. The tests, the damaged corpus and the fuzz seeds all
// take them from here.
#pragma once

#include <vector>

#include "tests/damaged_images.h"

namespace tabrix::testing {

// Each image under its corpus name (the loader images of
// tests/loader_images.h show the bound and delay-load rules).
std::vector<CorpusFile> LoaderRuleImages();

}  // namespace tabrix::testing
