// Texts taken from an image are bytes, not necessarily UTF-8. The JSON
// report carries each as a readable string, with every byte that does not
// start a well-formed UTF-8 sequence replaced by U+FFFD, and, when any was
// replaced, the bytes themselves in hexadecimal beside it.
#pragma once

#include <string>
#include <string_view>

namespace tabrix {

// True when text is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsWellFormedUtf8(std::string_view text);

// Appends text, each byte that does not start a well-formed sequence
// replaced by U+FFFD.
void AppendUtf8Replaced(std::string& out, std::string_view text);

// Appends the bytes as lowercase hexadecimal, two digits a byte.
void AppendHexBytes(std::string& out, std::string_view bytes);

}  // namespace tabrix
