/*
 * Converts a NUL-terminated CP_ACP path to a wide string, measuring first; a failed measurement
 * yields an empty string.
 */
#include "platform/wide_path.h"

#include <windows.h>

namespace tabrix::platform {

std::wstring WidePath(const char* path) {
    // Length -1 counts the terminator too, so "ab" measures 3.
    int length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length) - 1);  // the terminator
    return wide;
}

}  // namespace tabrix::platform
