// The command line's arguments, parsed as GNU tools take them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tabrix::cli {

struct Options {
    std::vector<std::string> images;
    std::string output;  // empty: each image's default output path; "-": standard output
    bool outputGiven = false;
    uint32_t sections = 0x7F;
    bool help = false;
    bool version = false;
};

// Parses argv; on a usage error returns false with a one-line reason.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

// Turns "info,dos,..." or "all" into a ReportSections mask; false for an
// unknown name or an empty list.
bool ParseSectionList(const std::string& list, uint32_t& mask);

extern const char kUsage[];

}  // namespace tabrix::cli
