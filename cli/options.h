// The command line's arguments, parsed as GNU tools take them: options and
// images in any order, "--" ends the options, "--name=VALUE" or
// "--name VALUE", short options "-xVALUE" or "-x VALUE".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/report_parts.h"
#include "run/report_run.h"

namespace tabrix::cli {

struct Options {
    std::vector<std::string> images;
    std::string output;  // empty: each image's default output path; "-": standard output
    bool outputGiven = false;
    std::string outputDir;  // empty: beside each image (or the output above)
    bool keepExtension = false;  // NAME.dll.txt rather than NAME.txt
    bool verbose = false;        // say where each report went
    bool fsync = false;          // each report on the disk before it is moved into place
    unsigned jobs = 0;           // images reported at once; 0: one per core the process may use
    bool recursive = false;      // folders given are walked for PE files
    bool follow = false;         // links met in a walk are followed
    std::string filesFrom;       // a file listing more images ("-": standard input); empty: none
    bool nulSeparated = false;   // that list's paths end with NUL rather than a line break
    bool quiet = false;          // no progress line and no summary
    uint32_t sections = kDefaultParts;
    ReportFormat format = ReportFormat::Text;
    LayoutChoice layout = LayoutChoice::Auto;
    std::string trustStore;  // PEM file or folder the signature part judges chains against; empty: none
    bool help = false;
    bool version = false;
};

// Parses argv; on a usage error returns false with a one-line reason that
// names the bad option or value.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

// Turns "info,dos,..." or "all" into a ReportParts mask; false for an
// unknown name or an empty one, which goes to *unknown when given.
bool ParsePartList(const std::string& list, uint32_t& mask, std::string* unknown = nullptr);

// Turns "pe32" or "auto" into a LayoutChoice; false for anything else.
bool ParseLayoutName(const std::string& name, LayoutChoice& layout);

// The message for -o PATH given several images.
extern const char kOneImageOnly[];

// The usage text, its option lines generated from the option table.
std::string UsageText();

}  // namespace tabrix::cli
