// The resource tree, walked once, depth first in file order. The walk is
// bounded: a directory is followed only once (the offsets seen are kept,
// so a tree that loops ends), only to kMaxResourceDepth levels below the
// root, only while its tables and names lie inside the image (below
// SizeOfImage: the loader finds the tree by its RVA and never looks at the
// directory's Size) and the file, and only for kMaxResourceEntries entries
// in all.
// Each stop is handed to the visitor with its reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_file.h"
#include "image/pe_structs.h"

namespace tabrix {

// Directories are followed down to this many levels below the root: the
// usual tree is type, name, language, and one more level is tolerated.
constexpr int kMaxResourceDepth = 3;
// Entries read in one walk: far above any real image, far below what a
// hostile tree (131,070 entries per directory) could ask for.
constexpr uint32_t kMaxResourceEntries = 32768;

// The resource directory's place and its root directory.
struct ResourceRoot {
    uint32_t rva = 0;            // DataDirectory[2]
    uint32_t size = 0;           // as stored: shown, not a bound of the walk
    uint32_t extent = 0;         // bytes from rva to SizeOfImage: the walk's bound
    bool present = false;        // the data directory names a tree
    bool readable = false;       // the root's 16 bytes were read
    std::string_view why;        // when present and not readable
    IMAGE_RESOURCE_DIRECTORY root{};
};

struct ResourceEntry {
    enum class Kind {
        Directory,   // a subdirectory, followed: its entries come next
        Data,        // a leaf
        Seen,        // a subdirectory already walked: not followed
        TooDeep,     // a subdirectory below kMaxResourceDepth: not followed
        Unreadable,  // its directory or data entry lies outside the tree or file
    };
    int depth = 0;  // 0: an entry of the root directory
    IMAGE_RESOURCE_DIRECTORY_ENTRY raw{};
    bool named = false;          // raw.Name names a string
    std::string name;            // UTF-8 (when named and names are asked for)
    std::string nameBytes;       // the name as stored, when the conversion replaced a unit
    bool nameCut = false;        // the name ran past the directory or the file
    uint32_t typeId = 0;         // the ID of the entry at depth 0 above it (0: a named type)
    Kind kind = Kind::Data;
    std::string_view why;        // for Seen, TooDeep, Unreadable
    IMAGE_RESOURCE_DIRECTORY directory{};  // Kind::Directory
    IMAGE_RESOURCE_DATA_ENTRY data{};      // Kind::Data
    bool dataOffsetKnown = false;          // a section (or the headers) holds data.OffsetToData
    uint32_t dataOffset = 0;               // its file offset

    uint32_t Id() const { return raw.Name; }
    uint32_t Offset() const { return raw.OffsetToData & ~IMAGE_RESOURCE_DATA_IS_DIRECTORY; }
};

class ResourceVisitor {
public:
    enum class Next { Descend, Skip, Stop };
    virtual ~ResourceVisitor() = default;
    // Whether entries' names are read (the leaf finders need none).
    virtual bool WantsNames() const { return true; }
    // An entry. For a followed directory, Descend walks its entries
    // (then EndDirectory), Skip passes over them; Stop ends the walk.
    virtual Next Entry(const ResourceEntry& entry) = 0;
    virtual void EndDirectory() {}
    // The directory being walked (or the whole walk) ends early.
    virtual void Truncated(std::string_view why) = 0;
};

ResourceRoot ReadResourceRoot(const CImageFile& image);
// Walks the entries below the root, when there is one.
void WalkResourceTree(const CImageFile& image, const ResourceRoot& root, ResourceVisitor& visitor);

// The leaves below the root entry with ID typeId (RT_VERSION, RT_MANIFEST),
// in tree order, found by the same walk.
struct ResourceLeaves {
    std::vector<ResourceEntry> leaves;
    bool truncated = false;
    std::string_view why;
};
ResourceLeaves FindResourceLeaves(const CImageFile& image, uint32_t typeId);

// Up to cap bytes of a leaf's data; cut says why fewer than Size arrived
// when the file or the sections did not hold them, capped when the cap did.
struct ResourceData {
    std::string bytes;
    std::string_view cut;
    bool capped = false;
};
ResourceData ReadResourceData(const CImageFile& image, const ResourceEntry& leaf, uint32_t cap);

// pefile's name of a predefined type (RT_CURSOR = 1 ... RT_MANIFEST = 24),
// or "" for any other ID.
std::string_view ResourceTypeName(uint32_t id);

}  // namespace tabrix
