/*
 * Finds the resource tree through its data directory and walks it depth first, handing each entry
 * to a ResourceVisitor. ReadResourceRoot fixes the tree's RVA and its extent up to SizeOfImage and
 * reads the root directory. WalkResourceTree then runs a TreeWalk, which reads each directory's
 * entries through ReadInTree, classifies them and recurses into followed subdirectories. The set
 * of offsets seen and the entry count belong to the whole walk. LeafFinder is a visitor that
 * gathers the data leaves under one root type ID, and ReadResourceData reads such a leaf's bytes
 * up to a cap.
 */
#include "image/resource_tree.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "image/address_space.h"
#include "image/utf16_text.h"

namespace tabrix {

namespace {

// The three reasons ReadInTree gives; RootCut compares against their contents, so a changed text
// must be changed there too.
constexpr std::string_view kPastImage = "runs past the image's end (SizeOfImage)";
constexpr std::string_view kPastFile = "runs past the end of the file";
constexpr std::string_view kNotMapped = "lies in no section";

// Reads count bytes at offset from the tree's start: only inside the
// image (the loader maps SizeOfImage bytes and finds the tree by its RVA
// alone; the directory's Size is not consulted), through the section that
// maps each address.
bool ReadInTree(const CImageFile& image, const ResourceRoot& root, uint32_t offset, void* destination,
                uint32_t count, std::string_view& why) {
    uint32_t fileOffset = 0;
    // RVA sums wrap modulo 2^32, as the loader's address arithmetic does.
    // An address no section maps is named so first, even past SizeOfImage.
    if (!image.FileOffsetOfRva(root.rva + offset, fileOffset)) {
        why = kNotMapped;
        return false;
    }
    // Subtracting first: offset + count cannot overflow this way.
    if (offset > root.extent || count > root.extent - offset) {
        why = kPastImage;
        return false;
    }
    // ReadAt returns the bytes it got, so a short count means the file ended first.
    if (image.ReadAt(fileOffset, destination, count) != count) {
        why = kPastFile;
        return false;
    }
    return true;
}

// One object per walk: m_seen and m_entries outlive each recursion, so the loop check and the
// entry cap cover the whole tree.
class TreeWalk {
public:
    TreeWalk(const CImageFile& image, const ResourceRoot& root, ResourceVisitor& visitor)
        : m_image(image), m_root(root), m_visitor(visitor) {}

    void Run() {
        // The root's offset is marked first, so an entry pointing back to offset 0 becomes Seen
        // rather than being walked again.
        m_seen.insert(0);
        Directory(0, m_root.root, 0, 0);
    }

private:
    // Walks the entries of the directory at offset; false once the walk ends.
    bool Directory(uint32_t offset, const IMAGE_RESOURCE_DIRECTORY& directory, int depth, uint32_t typeId) {
        // Widened before adding: two 16-bit counts sum to at most 131070.
        uint32_t count = uint32_t{directory.NumberOfNamedEntries} + directory.NumberOfIdEntries;
        for (uint32_t i = 0; i < count; ++i) {
            // The cap is checked before each read, so at most 32768 entries are read; the false
            // return unwinds every level of the walk.
            if (m_entries == kMaxResourceEntries) {
                m_visitor.Truncated("the walk reached its cap of 32768 entries");
                return false;
            }
            ResourceEntry entry;
            entry.depth = depth;
            std::string_view why;
            // 16 + 8 * 131070 stays far below 2^32; the sum with offset is checked in ReadInTree.
            uint32_t at = offset + static_cast<uint32_t>(sizeof(IMAGE_RESOURCE_DIRECTORY)) + 8 * i;
            // at < offset catches a wrapped sum. Returning true ends only this directory; its
            // parent goes on with its next entry.
            if (at < offset || !ReadInTree(m_image, m_root, at, &entry.raw, sizeof entry.raw, why)) {
                m_visitor.Truncated(at < offset ? kPastImage : why);
                return true;
            }
            ++m_entries;
            entry.named = (entry.raw.Name & IMAGE_RESOURCE_NAME_IS_STRING) != 0;
            // A root entry with ID 16 gives typeId 16, which the entries below it inherit through
            // the typeId parameter; a named root entry gives 0.
            entry.typeId = depth == 0 ? (entry.named ? 0 : entry.raw.Name) : typeId;
            if (entry.named && m_visitor.WantsNames()) ReadName(entry);
            ResourceVisitor::Next next = Classify(entry, depth);
            if (next == ResourceVisitor::Next::Stop) return false;
            if (entry.kind == ResourceEntry::Kind::Directory && next == ResourceVisitor::Next::Descend) {
                // EndDirectory runs even when the subdirectory stopped the walk, so each followed
                // Descend gets its EndDirectory.
                bool goOn = Directory(entry.Offset(), entry.directory, depth + 1, entry.typeId);
                m_visitor.EndDirectory();
                if (!goOn) return false;
            }
        }
        return true;
    }

    ResourceVisitor::Next Classify(ResourceEntry& entry, int depth) {
        uint32_t target = entry.Offset();
        // A data leaf is tested first; for a directory, Seen wins over TooDeep, so a loop at the
        // depth limit is still named a loop.
        if (!(entry.raw.OffsetToData & IMAGE_RESOURCE_DATA_IS_DIRECTORY)) {
            entry.kind = ReadInTree(m_image, m_root, target, &entry.data, sizeof entry.data, entry.why)
                             ? ResourceEntry::Kind::Data
                             : ResourceEntry::Kind::Unreadable;
            if (entry.kind == ResourceEntry::Kind::Data)
                entry.dataOffsetKnown = m_image.FileOffsetOfRva(entry.data.OffsetToData, entry.dataOffset);
        } else if (m_seen.count(target)) {
            entry.kind = ResourceEntry::Kind::Seen;
            entry.why = "directory seen before: not followed";
        } else if (depth + 1 > kMaxResourceDepth) {
            entry.kind = ResourceEntry::Kind::TooDeep;
            entry.why = "directory more than 3 levels deep: not followed";
        } else if (ReadInTree(m_image, m_root, target, &entry.directory, sizeof entry.directory, entry.why)) {
            entry.kind = ResourceEntry::Kind::Directory;
            // Only a directory that was read is recorded, so another entry pointing at an
            // unreadable one is tried again and reported again.
            m_seen.insert(target);
        } else {
            entry.kind = ResourceEntry::Kind::Unreadable;
        }
        return m_visitor.Entry(entry);
    }

    // A counted UTF-16 name, cut where the tree or the file ends.
    void ReadName(ResourceEntry& entry) {
        // With the string bit cleared, the offset is below 2^31, from the tree's start.
        uint32_t at = entry.raw.Name & ~IMAGE_RESOURCE_NAME_IS_STRING;
        uint16_t length = 0;
        std::string_view why;
        if (!ReadInTree(m_image, m_root, at, &length, sizeof length, why)) {
            entry.nameCut = true;
            return;
        }
        uint32_t wanted = 2u * length;
        uint32_t start = at + 2;  // at < 2^31, so no wrap
        // The bytes left before SizeOfImage. With extent 100, at 96 and length 5: start 98, room
        // 2, wanted 10, count 2, and nameCut is set.
        uint32_t room = start <= m_root.extent ? m_root.extent - start : 0;
        uint32_t count = wanted < room ? wanted : room;
        m_name.resize(count);
        uint32_t fileOffset = 0;
        // The start is mapped once and the name is read as one run from that file offset.
        uint32_t got = count && m_image.FileOffsetOfRva(m_root.rva + start, fileOffset)
                           ? m_image.ReadAt(fileOffset, m_name.data(), count)
                           : 0;
        m_name.resize(got);
        entry.nameCut = got < wanted;
        // The raw UTF-16 bytes are kept only when AppendUtf16AsUtf8 returns true.
        if (AppendUtf16AsUtf8(entry.name, m_name))
            entry.nameBytes.assign(reinterpret_cast<const char*>(m_name.data()), m_name.size());
    }

    const CImageFile& m_image;
    const ResourceRoot& m_root;
    ResourceVisitor& m_visitor;
    std::set<uint32_t> m_seen;  // offsets of the directories walked
    uint32_t m_entries = 0;
    // One buffer, reused for every name.
    std::vector<uint8_t> m_name;
};

class LeafFinder final : public ResourceVisitor {
public:
    LeafFinder(uint32_t typeId, ResourceLeaves& leaves) : m_typeId(typeId), m_leaves(leaves) {}
    bool WantsNames() const override { return false; }
    Next Entry(const ResourceEntry& entry) override {
        // m_inside changes only at root entries; the deeper entries that follow belong to the last
        // one, since the walk is depth first. A named type never matches.
        if (entry.depth == 0) m_inside = !entry.named && entry.raw.Name == m_typeId;
        if (!m_inside) return Next::Skip;
        if (entry.kind == ResourceEntry::Kind::Data) {
            // Bounded with the walk: no more leaves than entries.
            m_leaves.leaves.push_back(entry);
        } else if (entry.kind != ResourceEntry::Kind::Directory) {
            // Seen, TooDeep and Unreadable entries report their reason; only the first reason is
            // kept.
            Truncated(entry.why);
        }
        // Entries outside the wanted type return Skip, so other types' subtrees are not read.
        return Next::Descend;
    }
    void Truncated(std::string_view why) override {
        if (m_leaves.truncated) return;
        m_leaves.truncated = true;
        m_leaves.why = why;
    }

private:
    uint32_t m_typeId;
    ResourceLeaves& m_leaves;
    bool m_inside = false;
};

// Indexed by type ID; the empty strings at 0, 13, 15 and 18 mark IDs without a name.
constexpr std::string_view kTypeNames[] = {
    "",        "RT_CURSOR",       "RT_BITMAP",       "RT_ICON", "RT_MENU",         "RT_DIALOG",
    "RT_STRING", "RT_FONTDIR",    "RT_FONT",         "RT_ACCELERATOR", "RT_RCDATA", "RT_MESSAGETABLE",
    "RT_GROUP_CURSOR", "",        "RT_GROUP_ICON",   "",        "RT_VERSION",      "RT_DLGINCLUDE",
    "",        "RT_PLUGPLAY",     "RT_VXD",          "RT_ANICURSOR", "RT_ANIICON", "RT_HTML",
    "RT_MANIFEST",
};

// A cut before the first entry is printed alone, so it names what was cut.
std::string_view RootCut(std::string_view why) {
    if (why == kNotMapped) return "the root directory lies in no section";
    if (why == kPastImage) return "the root directory runs past the image's end (SizeOfImage)";
    // Any reason other than the first two is the third, since ReadInTree gives only three.
    return "the root directory runs past the end of the file";
}

}  // namespace

ResourceRoot ReadResourceRoot(const CImageFile& image) {
    ResourceRoot root;
    const IMAGE_DATA_DIRECTORY entry = LoaderDirectory(image, IMAGE_DIRECTORY_ENTRY_RESOURCE);
    root.rva = entry.VirtualAddress;
    root.size = entry.Size;
    uint32_t sizeOfImage = 0;
    image.VisitOptionalHeader([&](const auto& optional) { sizeOfImage = optional.SizeOfImage; });
    // With rva 0x3000 and SizeOfImage 0x5000 the extent is 0x2000; at or past SizeOfImage it is 0,
    // and every mapped read fails as past the image.
    root.extent = root.rva < sizeOfImage ? sizeOfImage - root.rva : 0;
    // An RVA of 0 names no tree, as for the other directories.
    root.present = root.rva != 0;
    if (root.present) root.readable = ReadInTree(image, root, 0, &root.root, sizeof root.root, root.why);
    if (root.present && !root.readable) root.why = RootCut(root.why);
    return root;
}

void WalkResourceTree(const CImageFile& image, const ResourceRoot& root, ResourceVisitor& visitor) {
    if (!root.readable) return;
    TreeWalk(image, root, visitor).Run();
}

ResourceLeaves FindResourceLeaves(const CImageFile& image, uint32_t typeId) {
    ResourceLeaves leaves;
    ResourceRoot root = ReadResourceRoot(image);
    // A cut root must be reported here, because WalkResourceTree returns without calling the
    // visitor.
    if (root.present && !root.readable) {
        leaves.truncated = true;
        leaves.why = root.why;
    }
    LeafFinder finder(typeId, leaves);
    WalkResourceTree(image, root, finder);
    return leaves;
}

ResourceData ReadResourceData(const CImageFile& image, const ResourceEntry& leaf, uint32_t cap) {
    ResourceData data;
    if (!leaf.dataOffsetKnown) {
        data.cut = "its data lies in no section";
        return data;
    }
    // Size 5000 with cap 4096 reads 4096 bytes and sets capped; a short read sets cut instead,
    // never both.
    uint32_t wanted = std::min(leaf.data.Size, cap);
    data.bytes.resize(wanted);
    data.bytes.resize(image.ReadAt(leaf.dataOffset, data.bytes.data(), wanted));
    if (data.bytes.size() < wanted)
        data.cut = kPastFile;
    else
        data.capped = leaf.data.Size > cap;
    return data;
}

std::string_view ResourceTypeName(uint32_t id) {
    // Bounded by the table: IDs past RT_MANIFEST have no name.
    return id < std::size(kTypeNames) ? kTypeNames[id] : std::string_view();
}

}  // namespace tabrix
