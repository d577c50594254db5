// The sixteen data directories' names: the text's own labels, kept exactly
// (their blanks and their spelling included), and the format's names,
// which JSON gives.
#include "report/remark_tables.h"

namespace tabrix {

namespace {

constexpr std::string_view kDataDirectoryLabels[kDataDirectoryNameCount] = {
    "Export Table",
    "Import Table",
    "Resource Table",
    "Exception Table",
    "Certificate Table ",
    "Base Relocation Table",
    "Debugging Information",
    "Architecture-specific Data",
    "Global Pointer Register",
    "Thread Local Storage (TLS) Table",
    "Load Configuration Tabl",
    "Bound Import Table",
    "Import Address Table",
    "Delay Import Descriptor",
    "COM Runtime Descriptor",
    "Reserved",
};

constexpr std::string_view kDataDirectoryFormatNames[kDataDirectoryNameCount] = {
    "Export Table",      "Import Table",          "Resource Table",          "Exception Table",
    "Certificate Table", "Base Relocation Table", "Debug",                   "Architecture",
    "Global Ptr",        "TLS Table",             "Load Config Table",       "Bound Import",
    "IAT",               "Delay Import Descriptor", "CLR Runtime Header",    "Reserved",
};

}  // namespace

constexpr std::span<const std::string_view, kDataDirectoryNameCount> DataDirectoryNames{kDataDirectoryLabels};

std::string_view DataDirectoryName(int index) {
    // The label table has 16 places; the optional header never asks for more.
    if (index < 0 || index >= kDataDirectoryNameCount) return {};
    return DataDirectoryNames[static_cast<size_t>(index)];
}

std::string_view DataDirectoryFormatName(int index) {
    if (index < 0 || index >= kDataDirectoryNameCount) return {};
    return kDataDirectoryFormatNames[static_cast<size_t>(index)];
}

}  // namespace tabrix
