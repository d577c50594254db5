// Wildcards expanded with FindFirstFileW, the matching cmd.exe and the
// Windows tools use: "*.dll", "ver?ion.dll", "*." for names without an
// extension.
#include "platform/file_patterns.h"

#include <windows.h>

#include <algorithm>
#include <string_view>

#include "platform/path_text.h"
#include "platform/status.h"
#include "platform/wide_path.h"

namespace tabrix::platform {

namespace {

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

// "\\?\C:\..." and "\\.\..." hold a '?' or '.' that is no wildcard.
std::string_view WithoutLongPathPrefix(std::string_view path) {
    if (path.size() >= 4 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]) &&
        (path[2] == '?' || path[2] == '.') && IsPathSeparator(path[3]))
        return path.substr(4);
    return path;
}

// A found name in the code page the command line and the 8-bit calls use;
// a name that code page cannot hold goes by its short name, which opens the
// same file.
std::string NarrowName(const WIN32_FIND_DATAW& found) {
    auto narrow = [](const wchar_t* name, bool& lossy) {
        BOOL usedDefault = FALSE;
        int length = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
        std::string text(length > 0 ? static_cast<size_t>(length) : 1, '\0');
        WideCharToMultiByte(CP_ACP, 0, name, -1, text.data(), length, nullptr,
                            GetACP() == CP_UTF8 ? nullptr : &usedDefault);
        text.resize(text.size() - 1);
        lossy = usedDefault != FALSE;
        return text;
    };
    bool lossy = false;
    std::string name = narrow(found.cFileName, lossy);
    if (lossy && found.cAlternateFileName[0] != L'\0') name = narrow(found.cAlternateFileName, lossy);
    return name;
}

// Name order as Windows shows it: case ignored, then by code unit.
bool WideNameBefore(const std::wstring& a, const std::wstring& b) {
    int order = CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE);
    if (order != CSTR_EQUAL) return order == CSTR_LESS_THAN;
    return a < b;
}

// The names the pattern matches, sorted; false with a reason when none.
bool Expand(const std::string& pattern, std::vector<std::string>& names, std::string& reason) {
    std::string_view folder = FolderPart(pattern);
    if (HasWildcard(WithoutLongPathPrefix(folder))) {
        reason = "wildcards are taken in the file name only, not in its folder";
        return false;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(WidePath(pattern.c_str()).c_str(), FindExInfoStandard, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        Status status = Status::LastError();
        if (status.Code() == ERROR_FILE_NOT_FOUND || status.Code() == ERROR_PATH_NOT_FOUND)
            reason = "no file matches this pattern";
        else
            reason = "cannot look for files matching this pattern: " + status.Message();
        return false;
    }
    std::vector<std::pair<std::wstring, std::string>> matches;
    do {
        std::wstring_view wide = found.cFileName;
        if (wide == L"." || wide == L"..") continue;
        // The folder as given: "C:" alone means drive C's current folder.
        matches.emplace_back(std::wstring(wide), std::string(folder) + NarrowName(found));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    if (matches.empty()) {
        reason = "no file matches this pattern";
        return false;
    }
    std::sort(matches.begin(), matches.end(),
              [](const auto& a, const auto& b) { return WideNameBefore(a.first, b.first); });
    for (auto& match : matches) names.push_back(std::move(match.second));
    return true;
}

}  // namespace

ExpandedNames ExpandFilePatterns(const std::vector<std::string>& arguments) {
    ExpandedNames expanded;
    for (const std::string& argument : arguments) {
        if (!HasWildcard(WithoutLongPathPrefix(argument))) {
            expanded.names.push_back(argument);
            continue;
        }
        std::string reason;
        if (!Expand(argument, expanded.names, reason)) expanded.failures.push_back({argument, reason});
    }
    return expanded;
}

}  // namespace tabrix::platform
