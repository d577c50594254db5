/*
 * Takes paths apart as text: finds where the file name starts and where its extension begins, and
 * joins a folder to a name with a separator only where one is missing.
 */
#include "platform/path_text.h"

namespace tabrix::platform {

size_t FileNameStart(std::string_view path) {
    // Scanning from the end finds the last separator: for "a/b/c.txt" it returns 4.
    for (size_t i = path.size(); i > 0; --i) {
        if (IsPathSeparator(path[i - 1])) return i;
    }
#ifdef _WIN32
    // "C:name" is name in drive C's current folder.
    if (path.size() >= 2 && path[1] == ':') return 2;
#endif
    return 0;
}

size_t ExtensionDot(std::string_view path) {
    size_t dot = path.rfind('.');
    // A dot in a folder name, as in "a.b/c", lies before the file name and gives npos.
    return dot == std::string_view::npos || dot < FileNameStart(path) ? std::string_view::npos : dot;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string joined(folder);
    if (!joined.empty() && !IsPathSeparator(joined.back())) joined += kPathSeparator;
    joined += name;
    return joined;
}

}  // namespace tabrix::platform
