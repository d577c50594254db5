// The Rich header the linker leaves between the DOS stub and the PE
// header: an XOR-masked list of (product, build, count) records that
// starts with "DanS" and ends with "Rich" and the mask. Sought only in the
// bytes before e_lfanew; read as far as it goes when it is cut short.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_file.h"

namespace tabrix {

// Bytes before e_lfanew searched at most: the header sits right behind
// the DOS stub, and a hostile e_lfanew can be 2 GiB.
constexpr uint32_t kRichSearchLimit = 64 * 1024;
// Entries kept at most.
constexpr uint32_t kMaxRichEntries = 1024;

struct RichEntry {
    uint16_t ProductId = 0;
    uint16_t BuildNumber = 0;
    uint32_t Count = 0;
};

struct RichHeader {
    bool found = false;       // a "DanS" start was found
    uint32_t offset = 0;      // the file offset of "DanS"
    uint32_t key = 0;         // the mask: the value behind "Rich", else the start's
    uint32_t checksumComputed = 0;
    std::vector<RichEntry> entries;
    const char* stop = nullptr;  // why the list ended early, or nullptr
};

RichHeader ReadRichHeader(const CImageFile& image);

}  // namespace tabrix
