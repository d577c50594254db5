/*
 * Walks the base relocation directory one block per Next call: each block is found by its RVA,
 * then its 8-byte header and 16-bit entries are read, and FixupsOf pairs each HIGHADJ entry with
 * the entry that follows it. The walk keeps its byte position in the directory, its block and
 * entry totals and a stop reason across calls. Once a stop reason is set, every later Next returns
 * false.
 */
#include "image/base_relocations.h"

#include <algorithm>

#include "image/address_space.h"

namespace tabrix {

CBaseRelocationWalk::CBaseRelocationWalk(const CImageFile& image)
    : m_image(image), m_directory(LoaderDirectory(image, IMAGE_DIRECTORY_ENTRY_BASERELOC)) {}

// A pair uses up two entries. Entries 0x3010, 0x4020, 0x1234, 0xA008 give three fix-ups, the
// second being the HIGHADJ 0x4020 with parameter 0x1234. A HIGHADJ in the last slot gets no
// parameter and sets parameterMissing.
std::vector<RelocationFixup> FixupsOf(const BaseRelocationBlock& block, bool& parameterMissing) {
    std::vector<RelocationFixup> fixups;
    fixups.reserve(block.entries.size());
    parameterMissing = false;
    for (size_t i = 0; i < block.entries.size(); ++i) {
        RelocationFixup fixup;
        fixup.entry = block.entries[i];
        if (RelocationType(fixup.entry) == kRelocationHighAdj) {
            if (i + 1 < block.entries.size()) {
                fixup.hasParameter = true;
                fixup.parameter = block.entries[++i];
            } else {
                parameterMissing = true;
            }
        }
        fixups.push_back(fixup);
    }
    return fixups;
}

bool CBaseRelocationWalk::Next(BaseRelocationBlock& block) {
    if (m_stop != RelocationStop::None) return false;
    uint32_t remaining = Remaining();
    if (remaining == 0) {
        m_stop = RelocationStop::End;
        return false;
    }
    if (remaining < sizeof(IMAGE_BASE_RELOCATION)) {
        m_stop = RelocationStop::Leftover;
        return false;
    }
    if (m_blocks >= kMaxRelocationBlocks || m_entries >= kMaxRelocationEntries) {
        m_stop = RelocationStop::Cap;
        return false;
    }
    // Each block is found by its own RVA, as the loader finds it; the sum
    // wraps modulo 2^32 like every RVA sum.
    block = BaseRelocationBlock{};
    block.rva = m_directory.VirtualAddress + m_position;
    uint32_t offset = 0;
    if (!m_image.FileOffsetOfRva(block.rva, offset)) {
        m_stop = RelocationStop::NotInFile;
        return false;
    }
    block.fileOffset = offset;
    if (m_image.ReadAt(offset, &block.header, sizeof block.header) != sizeof block.header) {
        m_stop = RelocationStop::FileEnd;
        return false;
    }
    ++m_blocks;
    uint32_t size = block.header.SizeOfBlock;
    // A block that ends the walk is still returned with its header read and no entries, so the
    // caller sees the SizeOfBlock that stopped it.
    if (size < sizeof(IMAGE_BASE_RELOCATION)) {
        block.stop = m_stop = RelocationStop::BlockTooSmall;
        return true;
    }
    if (size > remaining) {
        block.stop = m_stop = RelocationStop::PastDirectory;
        return true;
    }
    // An odd SizeOfBlock loses its last byte from the entries but still moves the position by the
    // full size: SizeOfBlock 11 gives one entry and moves 11 bytes.
    block.claimedEntries = (size - sizeof(IMAGE_BASE_RELOCATION)) / 2;
    uint32_t count = std::min(block.claimedEntries, kMaxRelocationEntries - m_entries);
    block.entries.resize(count);
    uint32_t bytes = count * 2;  // at most 2^22
    uint32_t got = bytes == 0 ? 0
                              : m_image.ReadAt(uint64_t{offset} + sizeof block.header, block.entries.data(), bytes);
    block.entries.resize(got / 2);
    m_entries += got / 2;
    m_position += size;
    if (got < bytes)
        block.stop = m_stop = RelocationStop::FileEnd;
    else if (count < block.claimedEntries)
        block.stop = m_stop = RelocationStop::Cap;
    return true;
}

}  // namespace tabrix
