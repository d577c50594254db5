// A version resource (VS_VERSIONINFO) decoded: its VS_FIXEDFILEINFO, its
// StringFileInfo tables and its VarFileInfo translations. Every block is
// read by its wLength, wValueLength and wType, DWORD-aligned as in memory;
// blocks may come in any order. A block whose wLength is 0 or longer than
// its parent ends its level, and keys and values are read only inside
// their block, so nothing is read outside the leaf's own bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image/image_file.h"
#include "image/pe_structs.h"
#include "image/resource_tree.h"

namespace tabrix {

// A UTF-16 text of the block turned into UTF-8; bytes holds it as stored
// when the conversion replaced a unit.
struct VersionText {
    std::string text;
    std::string bytes;
};

struct VersionString {
    VersionText key;
    VersionText value;
};

struct VersionStringTable {
    VersionText key;  // the language and code page as stored, e.g. 040904B0
    std::vector<VersionString> strings;
    std::string_view cut;  // why the strings end early, when they do
};

struct VersionInfo {
    uint32_t OffsetToData = 0;  // the leaf's
    uint32_t Size = 0;
    bool hasFixedFileInfo = false;
    VS_FIXEDFILEINFO fixed{};
    std::vector<VersionStringTable> stringTables;
    bool hasVarFileInfo = false;
    std::vector<std::pair<uint16_t, uint16_t>> translations;  // language ID, code page
    std::string_view cut;  // why the blocks end early, when they do
};

VersionInfo ReadVersionInfo(const CImageFile& image, const ResourceEntry& leaf);

}  // namespace tabrix
