// Builds resource trees and version blocks for the test images: a resource
// section laid out as a linker lays it out (directories, data entries,
// names, then the data), and VS_VERSIONINFO blocks from their parts.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/pe_builder.h"

namespace tabrix::testing {

// A type, name or language: an ID, or a name when name is not empty.
struct ResourceKey {
    uint32_t id = 0;
    std::u16string name;
};

struct TestResource {
    ResourceKey type;
    ResourceKey name;
    uint32_t language = 0x409;
    Bytes data;
    uint32_t codePage = 0;
};

// A ".rsrc" section at sectionRva holding the tree of resources (types,
// then names, then languages, in the order first given) and data
// directory 2 naming it. Returns the section's size as laid out.
uint32_t AddResources(PeBuilder& builder, uint32_t sectionRva, const std::vector<TestResource>& resources);

// One version block: wLength (computed unless given), wValueLength, wType,
// the key, the value's bytes and the children, each DWORD-aligned.
struct VersionBlock {
    std::u16string key;
    Bytes value;
    uint16_t wValueLength = 0;
    uint16_t wType = 0;
    std::vector<VersionBlock> children;
    int wLengthOverride = -1;  // a damaged wLength
};
Bytes EncodeVersionBlock(const VersionBlock& block);

// A String block (wType 1, wValueLength in units with the NUL).
VersionBlock VersionStringBlock(const std::u16string& key, const std::u16string& value);
// VS_VERSIONINFO with a VS_FIXEDFILEINFO of the given versions and flags,
// then the children given.
VersionBlock VersionInfoBlock(uint32_t fileMS, uint32_t fileLS, uint32_t fileFlags, std::vector<VersionBlock> children);
VersionBlock StringFileInfoBlock(const std::u16string& langId, std::vector<std::pair<std::u16string, std::u16string>> strings);
VersionBlock VarFileInfoBlock(std::vector<std::pair<uint16_t, uint16_t>> translations);

Bytes Utf16Bytes(const std::u16string& text, bool withNul = true);

}  // namespace tabrix::testing
