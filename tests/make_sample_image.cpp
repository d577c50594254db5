// Writes the bundled sample image, or its PE32+ build:
//   tests/make_sample_image [--pe32plus] OUTPUT
#include <cstdio>
#include <cstring>

#include "tests/pe_builder.h"
#include "tests/test_support.h"

int main(int argc, char** argv) {
    bool pe32Plus = argc == 3 && std::strcmp(argv[1], "--pe32plus") == 0;
    if (argc != 2 && !pe32Plus) {
        std::fprintf(stderr, "usage: make_sample_image [--pe32plus] OUTPUT\n");
        return 1;
    }
    using namespace tabrix::testing;
    WriteBytes(argv[argc - 1], pe32Plus ? SampleBuilder(tabrix::ImageLayout::Pe32Plus).Build() : BuildSampleImage());
    return 0;
}
