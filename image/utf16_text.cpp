/*
 * Converts little-endian UTF-16 bytes to UTF-8 one unit at a time. A high surrogate followed by a
 * low one becomes a single code point. A lone surrogate or a trailing odd byte becomes U+FFFD, and
 * the return value reports that a replacement happened.
 */
#include "image/utf16_text.h"

namespace tabrix {

namespace {
constexpr uint32_t kReplacement = 0xFFFD;

// The code point's range sets the byte count. For example, U+00E9 gives 0xC0|3 = C3, then
// 0x80|0x29 = A9.
void AppendCodePoint(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
}  // namespace

bool AppendUtf16AsUtf8(std::string& out, std::span<const uint8_t> bytes) {
    bool replaced = false;
    size_t units = bytes.size() / 2;
    auto unitAt = [&](size_t i) { return static_cast<uint32_t>(bytes[2 * i] | bytes[2 * i + 1] << 8); };
    for (size_t i = 0; i < units; ++i) {
        uint32_t unit = unitAt(i);
        if (IsHighSurrogate(unit) && i + 1 < units && IsLowSurrogate(unitAt(i + 1))) {
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            AppendCodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendCodePoint(out, kReplacement);
            replaced = true;
        } else {
            AppendCodePoint(out, unit);
        }
    }
    // The last byte has no partner.
    if (bytes.size() % 2) {
        // Half a unit: the text ended (or was cut) inside it.
        AppendCodePoint(out, kReplacement);
        replaced = true;
    }
    return replaced;
}

}  // namespace tabrix
