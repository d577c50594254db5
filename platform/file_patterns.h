// Image names given with wildcards. A POSIX shell expands "*" and "?" before
// the program starts; the Windows command shells pass them through, so there
// the program expands them itself, as Windows tools do.
#pragma once

#include <string>
#include <vector>

namespace tabrix::platform {

struct PatternFailure {
    std::string pattern;
    std::string reason;  // "no file matches this pattern", or why it could not be looked at
};

struct ExpandedNames {
    // The arguments in their order, each pattern replaced by the names it
    // matches (its folder as given, then the name found), in name order.
    std::vector<std::string> names;
    std::vector<PatternFailure> failures;
};

// On Windows an argument with '*' or '?' in its file name is a pattern,
// matched by the system as its own tools match (long or short name, hidden
// files too, "." and ".." never); wildcards in a folder name are a failure.
// Elsewhere every argument passes through unchanged.
ExpandedNames ExpandFilePatterns(const std::vector<std::string>& arguments);

}  // namespace tabrix::platform
