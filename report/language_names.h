// Names of the language ids (LANGID) of resources and version translations.
#pragma once

#include <cstdint>
#include <string>

namespace tabrix {

// "English, United States" for 0x409; for a LANGID the table lacks, its
// primary language with the sublanguage number ("German, sublanguage
// 0X6"), or the primary language alone for SUBLANG_DEFAULT; "" for an id
// whose primary language is unknown.
std::string LanguageName(uint32_t langId);

}  // namespace tabrix
