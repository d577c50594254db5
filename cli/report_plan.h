// Where each report goes, worked out for every image before any report is
// written, so that no report overwrites another or lands on an image.
#pragma once

#include <string>
#include <vector>

#include "cli/image_walk.h"
#include "cli/options.h"

namespace tabrix::cli {

struct ReportJob {
    std::string image;
    std::string output;  // unused when the report goes to standard output
    bool toStandardOutput = false;
    // -o names a named pipe or a device: the report is written into it.
    bool intoStream = false;
};

struct ReportPlan {
    // One job per image that gets its report, in the order given.
    std::vector<ReportJob> jobs;
    // One message for each group of images that would write one output,
    // and for each image whose output is an image: those images get no
    // report, and nothing is written over another.
    std::vector<std::string> refusals;
};

// Works out every image's output. False, with a message, when nothing may
// be written at all: standard output is one of the images.
bool PlanReports(const Options& options, const std::vector<ImageEntry>& images, ReportPlan& plan,
                 std::string& error);

// The output of image under the options: -o's path, DIR/NAME.txt for
// --output-dir, or NAME.txt beside the image (NAME.json for JSON), where
// NAME is the image's file name without its extension, or with it under
// --keep-extension. With --output-dir, subfolder (an image's folders below
// the folder it was found in) stands between DIR and the name.
std::string OutputPathFor(const std::string& image, const Options& options, const std::string& subfolder = "");

}  // namespace tabrix::cli
