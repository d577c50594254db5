// Where each report goes, worked out for every image before any report is
// written, so that no report overwrites another or lands on an image.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"

namespace tabrix::cli {

struct ReportJob {
    std::string image;
    std::string output;  // unused when the report goes to standard output
    bool toStandardOutput = false;
};

// One job per image, in the order given. False, with a message naming the
// clash, when two images would write one output, an output is one of the
// images, or standard output is one of the images.
bool PlanReports(const Options& options, std::vector<ReportJob>& jobs, std::string& clash);

// The output of image under the options: -o's path, DIR/NAME.txt for
// --output-dir, or NAME.txt beside the image (NAME.json for JSON).
std::string OutputPathFor(const std::string& image, const Options& options);

}  // namespace tabrix::cli
