// The base relocation directory, walked forward block by block: each block
// names a page (VirtualAddress) and its size, and holds 16-bit entries,
// the type in the top 4 bits and the offset within the page below.
//
// The walk is bounded by the directory's Size, the file's end and a total
// cap; it only moves forward, so no block is visited twice. A block whose
// SizeOfBlock is below 8 or runs past the directory ends it.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_file.h"

namespace tabrix {

// The caps of one walk: blocks, and entries over all blocks.
constexpr uint32_t kMaxRelocationBlocks = 1u << 20;
constexpr uint32_t kMaxRelocationEntries = 1u << 21;

constexpr uint32_t kRelocationTypeCount = 16;
inline uint32_t RelocationType(uint16_t entry) { return entry >> 12; }
inline uint32_t RelocationOffset(uint16_t entry) { return entry & 0x0FFF; }

// Why a walk ended.
enum class RelocationStop {
    None,           // not yet
    End,            // the directory's bytes are used up
    Leftover,       // fewer than 8 bytes remain: too few for a block
    BlockTooSmall,  // a SizeOfBlock below 8
    PastDirectory,  // a block running past the directory
    NotInFile,      // a block's RVA lies in no section and not in the headers
    FileEnd,        // the file ends inside a block
    Cap,            // the total cap of blocks or entries
};

constexpr uint32_t kRelocationHighAdj = 4;  // IMAGE_REL_BASED_HIGHADJ

// One fix-up: an entry, and for a HIGHADJ the entry after it, which is its
// parameter (the low 16 bits the adjustment rounds with), not an entry of
// its own; the loader takes the two together.
struct RelocationFixup {
    uint16_t entry = 0;
    bool hasParameter = false;
    uint16_t parameter = 0;
};

struct BaseRelocationBlock {
    uint32_t rva = 0;          // where the block lies
    uint64_t fileOffset = 0;
    IMAGE_BASE_RELOCATION header{};
    uint32_t claimedEntries = 0;  // (SizeOfBlock - 8) / 2 for a block that fits
    std::vector<uint16_t> entries;  // those read
    // Set on the last block when the walk ends with it or inside it.
    RelocationStop stop = RelocationStop::None;
};

// A block's entries as fix-ups; parameterMissing is set when the block
// ends right after a HIGHADJ.
std::vector<RelocationFixup> FixupsOf(const BaseRelocationBlock& block, bool& parameterMissing);

class CBaseRelocationWalk {
public:
    explicit CBaseRelocationWalk(const CImageFile& image);

    const IMAGE_DATA_DIRECTORY& Directory() const { return m_directory; }
    // Reads the next block; false when there is none, and Stop() says why.
    // A block that ends the walk comes with its stop set.
    bool Next(BaseRelocationBlock& block);
    RelocationStop Stop() const { return m_stop; }
    // The directory's bytes the walk did not take as blocks.
    uint32_t Remaining() const { return m_directory.Size - m_position; }
    // Where the walk ended, as an RVA.
    uint32_t StopRva() const { return m_directory.VirtualAddress + m_position; }

private:
    const CImageFile& m_image;
    IMAGE_DATA_DIRECTORY m_directory;
    uint32_t m_position = 0;  // bytes of the directory walked
    uint32_t m_blocks = 0;
    uint32_t m_entries = 0;
    RelocationStop m_stop = RelocationStop::None;
};

}  // namespace tabrix
