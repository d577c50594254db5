// Edits of golden report texts inside a test.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace tabrix::testing {

// text with the first occurrence of from replaced by to: a golden report
// with one value changed. Fails the calling test when text does not hold from.
inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace tabrix::testing
