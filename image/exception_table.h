// The exception directory. Only x64 images (Machine 0x8664) have their
// entries read: RUNTIME_FUNCTION records of 12 bytes. Other machines lay
// the directory out differently, and it is shown but not read.
#pragma once

#include <cstdint>
#include <span>

#include "image/image_file.h"

namespace tabrix {

// The most entries a report lists; a larger table is cut there.
constexpr uint32_t kMaxRuntimeFunctions = 1u << 21;

struct ExceptionTable {
    IMAGE_DATA_DIRECTORY directory{};
    bool layoutRead = false;  // Machine is x64: the entries are read
    bool inFile = false;      // the directory's RVA lies in a section or the headers
    uint64_t fileOffset = 0;
    uint32_t count = 0;          // Size / 12
    uint32_t leftoverBytes = 0;  // Size % 12: not a whole entry
};

ExceptionTable ReadExceptionTable(const CImageFile& image);

// Reads up to entries.size() entries from entry `first` on; returns how
// many arrived: fewer where the file ends or the table does.
uint32_t ReadRuntimeFunctions(const CImageFile& image, const ExceptionTable& table, uint32_t first,
                              std::span<IMAGE_RUNTIME_FUNCTION_ENTRY> entries);

}  // namespace tabrix
