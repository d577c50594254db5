// The shell has expanded every pattern before the program started; a '*'
// left in an argument is part of a file's name.
#include "platform/file_patterns.h"

namespace tabrix::platform {

ExpandedNames ExpandFilePatterns(const std::vector<std::string>& arguments) { return {arguments, {}}; }

}  // namespace tabrix::platform
