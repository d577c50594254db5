// The images a run reports on, from the command line, from a list of
// paths, and from folders walked with --recursive.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tabrix::cli {

struct ImageEntry {
    std::string path;
    // For an image found in a walked folder: the folders between that
    // folder and the image ("sub/dir/", separator included), so that -d
    // mirrors them; "" for an image given by name.
    std::string subfolder;
};

struct WalkRules {
    bool recursive = false;  // a folder given is walked; otherwise it is an image like any other path
    bool follow = false;     // links met in a walk are followed (folders once each)
};

// Adds given to images: a path as it stands, or with rules.recursive the
// PE files found below a folder (files starting with "MZ"), in name order,
// folder by folder. Links met in the walk are skipped unless rules.follow
// says otherwise. A folder that cannot be read adds a message to failures.
void AddImages(const std::string& given, const WalkRules& rules, std::vector<ImageEntry>& images,
               std::vector<std::string>& failures);

// The paths in a list: one a line, or NUL-separated when nulSeparated.
// Empty entries are skipped; "\r" and spaces are kept as part of a name.
std::vector<std::string> SplitPathList(const std::string& text, bool nulSeparated);

// Reads all of file; false, with errno set, when it cannot be read.
bool ReadWholeStream(std::FILE* file, std::string& text);

}  // namespace tabrix::cli
