/*
 * Builds a PE resource section and VS_VERSIONINFO-style blocks for test images. AddResources
 * groups resources into a type, name and language tree with Child. WriteDirectories then writes
 * every directory table breadth-first and records the entry fields still unresolved. AddResources
 * then reserves the 16-byte data entries, appends name strings and data, and patches those fields.
 * EncodeVersionBlock encodes a block and its children recursively, filling wLength only after the
 * children are encoded.
 */
#include "tests/resource_builder.h"

#include <cstring>

namespace tabrix::testing {

namespace {

// Pads with zero bytes up to the next multiple of 4; it adds nothing when the size is already
// aligned.
void AlignTo4(Bytes& out) {
    while (out.size() % 4) out.push_back(0);
}

// Both parts must match, so an ID key and a named key with the same id are different children.
bool SameKey(const ResourceKey& a, const ResourceKey& b) { return a.id == b.id && a.name == b.name; }

// A node of the tree being laid out: a directory of keyed children, or a leaf.
struct Node {
    // For named keys, id is still written into the entry first and later replaced by the name's
    // offset.
    ResourceKey key;
    std::vector<Node> children;
    // Points into the caller's resources vector, which must outlive the layout; null marks a
    // directory.
    const TestResource* leaf = nullptr;
};

// Children keep the order they were first given. The returned reference stays valid only until
// another child is added to the same parent.
Node& Child(Node& parent, const ResourceKey& key) {
    for (Node& child : parent.children)
        if (SameKey(child.key, key)) return child;
    parent.children.push_back(Node{key, {}, nullptr});
    return parent.children.back();
}

struct Layout {
    Bytes bytes;
    // Offset of the directory entry whose first DWORD is later replaced by the name string's
    // offset.
    std::vector<std::pair<size_t, const ResourceKey*>> names;         // entry offset, name
    // Offset of the entry's second DWORD, later set to that leaf's data-entry offset.
    std::vector<std::pair<size_t, const TestResource*>> dataEntries;  // entry field offset, leaf
};

// Writes the directory of node at the end of the layout; its
// subdirectories follow it breadth-first, as linkers write them.
void WriteDirectories(Layout& layout, const std::vector<const Node*>& level) {
    // Filled in the same order as next, which is the order the next call writes the
    // subdirectories; the offsets computed below rely on that.
    std::vector<std::pair<size_t, const Node*>> pending;  // entry offsets to patch, subdirectories
    std::vector<const Node*> next;
    for (const Node* node : level) {
        size_t start = layout.bytes.size();
        (void)start;
        uint32_t named = 0, ids = 0;
        // Only the counts split named from ID entries; the entries themselves stay in the
        // children's given order.
        for (const Node& child : node->children) (child.key.name.empty() ? ids : named)++;
        // The 16-byte directory header: two zero DWORDs, two zero WORDs, then the named and ID
        // counts.
        AppendU32(layout.bytes, 0);
        AppendU32(layout.bytes, 0);
        AppendU16(layout.bytes, 0);
        AppendU16(layout.bytes, 0);
        AppendU16(layout.bytes, named);
        AppendU16(layout.bytes, ids);
        for (const Node& child : node->children) {
            size_t entry = layout.bytes.size();
            AppendU32(layout.bytes, child.key.id);
            AppendU32(layout.bytes, 0);
            if (!child.key.name.empty()) layout.names.emplace_back(entry, &child.key);
            if (child.leaf) {
                layout.dataEntries.emplace_back(entry + 4, child.leaf);
            } else {
                pending.emplace_back(entry + 4, &child);
                next.push_back(&child);
            }
        }
    }
    if (next.empty()) return;
    // Each subdirectory's offset is where the next level writes it.
    size_t at = layout.bytes.size();
    for (auto& [field, child] : pending) {
        // The high bit marks the offset as a subdirectory. For example, a root with two types
        // takes 32 bytes, so the first type goes at 32; if it has 3 names, the second type goes at
        // 32 + 16 + 24 = 72.
        SetU32(layout.bytes, field, 0x80000000u | static_cast<uint32_t>(at));
        at += 16 + 8 * child->children.size();
    }
    WriteDirectories(layout, next);
}

}  // namespace

Bytes Utf16Bytes(const std::u16string& text, bool withNul) {
    Bytes bytes;
    for (char16_t unit : text) AppendU16(bytes, unit);
    if (withNul) AppendU16(bytes, 0);
    return bytes;
}

uint32_t AddResources(PeBuilder& builder, uint32_t sectionRva, const std::vector<TestResource>& resources) {
    Node root;
    for (const TestResource& resource : resources) {
        // The language level is always an ID key. A repeat of the same type, name and language
        // replaces the leaf, so the later resource wins.
        Node& language = Child(Child(Child(root, resource.type), resource.name), ResourceKey{resource.language, {}});
        language.leaf = &resource;
    }
    Layout layout;
    WriteDirectories(layout, {&root});
    size_t entriesAt = layout.bytes.size();
    // resize zero-fills the 16-byte data entries, which leaves each one's fourth DWORD at 0.
    layout.bytes.resize(entriesAt + 16 * layout.dataEntries.size());
    for (auto& [entry, key] : layout.names) {
        // A name is stored as a WORD unit count followed by UTF-16 units with no NUL, at an
        // unaligned offset with the high bit set.
        SetU32(layout.bytes, entry, 0x80000000u | static_cast<uint32_t>(layout.bytes.size()));
        AppendU16(layout.bytes, static_cast<uint32_t>(key->name.size()));
        Bytes units = Utf16Bytes(key->name, false);
        layout.bytes.insert(layout.bytes.end(), units.begin(), units.end());
    }
    for (size_t i = 0; i < layout.dataEntries.size(); ++i) {
        auto [field, leaf] = layout.dataEntries[i];
        size_t entry = entriesAt + 16 * i;
        // A leaf's offset has no high bit; it points at a data entry, not a directory.
        SetU32(layout.bytes, field, static_cast<uint32_t>(entry));
        AlignTo4(layout.bytes);
        // The data's position is stored as an RVA, section-relative offset plus sectionRva; for
        // example, offset 0x90 at sectionRva 0x3000 gives 0x3090.
        SetU32(layout.bytes, entry, sectionRva + static_cast<uint32_t>(layout.bytes.size()));
        SetU32(layout.bytes, entry + 4, static_cast<uint32_t>(leaf->data.size()));
        SetU32(layout.bytes, entry + 8, leaf->codePage);
        layout.bytes.insert(layout.bytes.end(), leaf->data.begin(), leaf->data.end());
    }
    AlignTo4(layout.bytes);
    builder.AddSection(".rsrc", sectionRva, 0x40000040).data = layout.bytes;
    uint32_t size = static_cast<uint32_t>(layout.bytes.size());
    builder.DataDirectories()[IMAGE_DIRECTORY_ENTRY_RESOURCE] = {sectionRva, size};
    return size;
}

// Six header bytes are reserved and filled last. The key gets a NUL and padding to 4 bytes, then
// the value, then each child after padding. For example, key u"A" with no value gives 6 + 4 = 10
// bytes, padded to 12, so wLength is 12.
Bytes EncodeVersionBlock(const VersionBlock& block) {
    Bytes out(6, 0);
    Bytes key = Utf16Bytes(block.key);
    out.insert(out.end(), key.begin(), key.end());
    AlignTo4(out);
    out.insert(out.end(), block.value.begin(), block.value.end());
    for (const VersionBlock& child : block.children) {
        AlignTo4(out);
        Bytes encoded = EncodeVersionBlock(child);
        out.insert(out.end(), encoded.begin(), encoded.end());
    }
    // wLength covers the block and all its children, but not padding after the last child; an
    // override of 0 or more replaces it.
    uint32_t length = block.wLengthOverride >= 0 ? static_cast<uint32_t>(block.wLengthOverride)
                                                 : static_cast<uint32_t>(out.size());
    out[0] = static_cast<uint8_t>(length);
    out[1] = static_cast<uint8_t>(length >> 8);
    out[2] = static_cast<uint8_t>(block.wValueLength);
    out[3] = static_cast<uint8_t>(block.wValueLength >> 8);
    // Only the low byte of wType is written; out[5] stays zero.
    out[4] = static_cast<uint8_t>(block.wType);
    return out;
}

VersionBlock VersionStringBlock(const std::u16string& key, const std::u16string& value) {
    // wValueLength counts UTF-16 units including the NUL: a value of "1.0" gives 4.
    return VersionBlock{key, Utf16Bytes(value), static_cast<uint16_t>(value.size() + 1), 1, {}};
}

VersionBlock VersionInfoBlock(uint32_t fileMS, uint32_t fileLS, uint32_t fileFlags, std::vector<VersionBlock> children) {
    VS_FIXEDFILEINFO fixed{};
    fixed.dwSignature = 0xFEEF04BD;
    fixed.dwStrucVersion = 0x10000;
    // The product version is set equal to the file version.
    fixed.dwFileVersionMS = fixed.dwProductVersionMS = fileMS;
    fixed.dwFileVersionLS = fixed.dwProductVersionLS = fileLS;
    fixed.dwFileFlagsMask = 0x3F;
    fixed.dwFileFlags = fileFlags;
    fixed.dwFileOS = 0x40004;
    fixed.dwFileType = 2;
    Bytes value(sizeof fixed);
    std::memcpy(value.data(), &fixed, sizeof fixed);
    // wValueLength is the structure's byte size and wType is 0.
    return VersionBlock{u"VS_VERSION_INFO", value, sizeof fixed, 0, std::move(children)};
}

VersionBlock StringFileInfoBlock(const std::u16string& langId, std::vector<std::pair<std::u16string, std::u16string>> strings) {
    VersionBlock table{langId, {}, 0, 1, {}};
    for (auto& [key, value] : strings) table.children.push_back(VersionStringBlock(key, value));
    // One string table keyed by langId holding the pairs in the order given, inside a
    // StringFileInfo container with no value.
    return VersionBlock{u"StringFileInfo", {}, 0, 1, {table}};
}

VersionBlock VarFileInfoBlock(std::vector<std::pair<uint16_t, uint16_t>> translations) {
    Bytes value;
    for (auto [language, codePage] : translations) {
        AppendU16(value, language);
        AppendU16(value, codePage);
    }
    // Here wValueLength counts bytes, 4 per language and code-page pair, unlike string blocks,
    // which count units.
    VersionBlock var{u"Translation", value, static_cast<uint16_t>(value.size()), 0, {}};
    return VersionBlock{u"VarFileInfo", {}, 0, 1, {var}};
}

}  // namespace tabrix::testing
