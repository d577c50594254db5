// Paths taken apart as text, by one rule everywhere: the folder, the file
// name and its extension. Nothing here asks the file system.
#pragma once

#include <string>
#include <string_view>

namespace tabrix::platform {

// The character that separates folders in the paths the program makes.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Any character that ends a folder name in a path given by a person.
inline bool IsPathSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

// Where the file name starts: behind the last separator (on Windows also
// behind the "C:" of "C:name"); 0 for a bare name.
size_t FileNameStart(std::string_view path);

// The folder part, separator included: "" for a bare name.
inline std::string_view FolderPart(std::string_view path) { return path.substr(0, FileNameStart(path)); }
// The file name: everything behind the folder part.
inline std::string_view FileNamePart(std::string_view path) { return path.substr(FileNameStart(path)); }

// Where the file name's extension starts: the position of its last '.'
// in path, or npos when the file name has none. A '.' in a folder name
// never counts.
size_t ExtensionDot(std::string_view path);

// name inside folder, with a separator between them when folder lacks one.
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace tabrix::platform
