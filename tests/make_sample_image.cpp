// Writes the bundled sample image: tests/make_sample_image OUTPUT
#include <cstdio>

#include "tests/pe_builder.h"
#include "tests/test_support.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample_image OUTPUT\n");
        return 1;
    }
    tabrix::testing::WriteBytes(argv[1], tabrix::testing::BuildSampleImage());
    return 0;
}
