#include "image/version_info.h"

#include <algorithm>
#include <cstring>

#include "image/utf16_text.h"

namespace tabrix {

namespace {

// wLength is 16 bits: no version block is longer.
constexpr uint32_t kMaxVersionBytes = 0xFFFF;
constexpr uint32_t kBlockHeader = 6;  // wLength, wValueLength, wType

struct Block {
    uint32_t end = 0;  // start + wLength
    uint16_t wValueLength = 0;
    uint16_t wType = 0;
    VersionText key;
    uint32_t value = 0;     // where the value starts (at most end)
    uint32_t children = 0;  // where the children start (at most end)
};

class VersionReader {
public:
    VersionReader(std::vector<uint8_t> bytes, uint32_t rva) : m_bytes(std::move(bytes)), m_rva(rva) {}

    void Read(VersionInfo& info) {
        Block root;
        if (m_bytes.size() < kBlockHeader) Cut(info.cut, "shorter than a block header");
        if (!ReadBlock(0, static_cast<uint32_t>(m_bytes.size()), root, info.cut)) return;
        if (root.wValueLength != 0) {
            if (root.value + sizeof info.fixed <= root.end) {
                std::memcpy(&info.fixed, m_bytes.data() + root.value, sizeof info.fixed);
                info.hasFixedFileInfo = true;
            } else {
                Cut(info.cut, "VS_FIXEDFILEINFO runs past its block");
            }
        }
        ForEachChild(root, info.cut, [&](const Block& child) {
            if (child.key.text == "StringFileInfo") {
                ForEachChild(child, info.cut, [&](const Block& table) { ReadStringTable(table, info); });
            } else if (child.key.text == "VarFileInfo") {
                info.hasVarFileInfo = true;
                ForEachChild(child, info.cut, [&](const Block& var) { ReadVar(var, info); });
            }
        });
    }

private:
    static void Cut(std::string_view& cut, std::string_view why) {
        if (cut.empty()) cut = why;
    }

    // DWORD alignment as the block lies in memory: counted from the RVA.
    // Never less than offset, whatever the RVA.
    uint32_t Align(uint32_t offset) const { return offset + ((4 - ((m_rva + offset) & 3)) & 3); }

    uint16_t U16(uint32_t at) const { return static_cast<uint16_t>(m_bytes[at] | m_bytes[at + 1] << 8); }

    // The block at start inside [start, parentEnd); false ends the level.
    bool ReadBlock(uint32_t start, uint32_t parentEnd, Block& block, std::string_view& cut) const {
        block = Block{};
        if (parentEnd - start < kBlockHeader) return false;  // padding, or nothing more
        uint16_t wLength = U16(start);
        if (wLength == 0) {
            Cut(cut, "a block with wLength 0 ends its level");
            return false;
        }
        if (wLength > parentEnd - start) {
            Cut(cut, "a block longer than its parent ends its level");
            return false;
        }
        block.end = start + wLength;
        block.wValueLength = U16(start + 2);
        block.wType = U16(start + 4);
        // A wLength below the header's size leaves no room for a key.
        uint32_t keyEnd = Text(std::min(start + kBlockHeader, block.end), block.end, UINT32_MAX, block.key);
        block.value = std::min(Align(keyEnd), block.end);
        // A text value counts 16-bit units, a binary one bytes.
        uint32_t valueBytes = block.wType == 1 ? 2u * block.wValueLength : block.wValueLength;
        block.children = std::min(Align(block.value + std::min(valueBytes, block.end - block.value)), block.end);
        return true;
    }

    template <typename Visit>
    void ForEachChild(const Block& parent, std::string_view& cut, Visit visit) const {
        Block child;
        for (uint32_t at = parent.children; at < parent.end && ReadBlock(at, parent.end, child, cut);
             at = Align(child.end)) {
            visit(child);
        }
    }

    // The UTF-16 text at start, up to its NUL, maxUnits units or end;
    // returns where it ends, its NUL included.
    uint32_t Text(uint32_t start, uint32_t end, uint32_t maxUnits, VersionText& text) const {
        uint32_t at = start;
        uint32_t units = 0;
        while (end - at >= 2 && units < maxUnits && U16(at) != 0) {
            at += 2;
            ++units;
        }
        std::span<const uint8_t> bytes(m_bytes.data() + start, at - start);
        if (AppendUtf16AsUtf8(text.text, bytes)) text.bytes.assign(bytes.begin(), bytes.end());
        return end - at >= 2 ? at + 2 : end;
    }

    void ReadStringTable(const Block& table, VersionInfo& info) const {
        VersionStringTable result;
        result.key = table.key;
        Block entry;
        for (uint32_t at = table.children; at < table.end && ReadBlock(at, table.end, entry, result.cut);
             at = Align(entry.end)) {
            VersionString string;
            string.key = entry.key;
            // wValueLength counts the value's units, its NUL among them.
            Text(entry.value, entry.end, entry.wValueLength, string.value);
            result.strings.push_back(std::move(string));
        }
        info.stringTables.push_back(std::move(result));
    }

    void ReadVar(const Block& var, VersionInfo& info) const {
        uint32_t end = std::min<uint32_t>(var.end, var.value + var.wValueLength);
        for (uint32_t at = var.value; end - at >= 4; at += 4)
            info.translations.emplace_back(U16(at), U16(at + 2));
    }

    std::vector<uint8_t> m_bytes;
    uint32_t m_rva;
};

}  // namespace

VersionInfo ReadVersionInfo(const CImageFile& image, const ResourceEntry& leaf) {
    VersionInfo info;
    info.OffsetToData = leaf.data.OffsetToData;
    info.Size = leaf.data.Size;
    if (!leaf.dataOffsetKnown) {
        info.cut = "its data lies in no section";
        return info;
    }
    uint32_t wanted = std::min(leaf.data.Size, kMaxVersionBytes);
    std::vector<uint8_t> bytes(wanted);
    uint32_t got = image.ReadAt(leaf.dataOffset, bytes.data(), wanted);
    bytes.resize(got);
    VersionReader(std::move(bytes), leaf.data.OffsetToData).Read(info);
    if (got < wanted && info.cut.empty()) info.cut = "its data runs past the end of the file";
    return info;
}

}  // namespace tabrix
