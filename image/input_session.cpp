#include "image/input_session.h"

#include <algorithm>
#include <cstring>

#include "image/file_read.h"

namespace tabrix {

namespace {
thread_local InputSession* t_current = nullptr;
}  // namespace

InputSession::InputSession(const char* path)
    : m_path(path), m_file(platform::File::OpenForReading(path)), m_outer(t_current) {
    // A file that cannot be opened delivers nothing, with or without a
    // session: reads then go their own way and fail as they would.
    if (m_file.IsOpen()) t_current = this;
}

InputSession::~InputSession() {
    if (t_current == this) t_current = m_outer;
}

InputSession* InputSession::For(const char* path) {
    InputSession* session = t_current;
    return session && session->m_path == path ? session : nullptr;
}

const InputSession::Block& InputSession::BlockAt(int64_t start) {
    Block* victim = &m_blocks[0];
    for (Block& block : m_blocks) {
        if (block.start == start) {
            block.lastUse = ++m_uses;
            return block;
        }
        if (block.lastUse < victim->lastUse) victim = &block;
    }
    if (!victim->bytes) victim->bytes = std::make_unique_for_overwrite<uint8_t[]>(kBlockSize);
    victim->start = start;
    victim->lastUse = ++m_uses;
    m_file.SeekTo(AsFilePosition(static_cast<uint32_t>(start)));
    victim->size = m_file.Read(victim->bytes.get(), kBlockSize);
    return *victim;
}

uint32_t InputSession::ReadAt(uint32_t offset, void* destination, uint32_t count) {
    int64_t position = AsFilePosition(offset) < 0 ? 0 : offset;
    auto* out = static_cast<uint8_t*>(destination);
    uint32_t delivered = 0;
    while (delivered < count) {
        int64_t start = position - position % kBlockSize;
        // Blocks start below 2^31, where the file can be positioned to.
        if (AsFilePosition(static_cast<uint32_t>(start)) < 0 || start > INT32_MAX) break;
        const Block& block = BlockAt(start);
        uint32_t within = static_cast<uint32_t>(position - start);
        if (within >= block.size) break;  // the end of the file
        uint32_t piece = std::min(block.size - within, count - delivered);
        std::memcpy(out + delivered, block.bytes.get() + within, piece);
        delivered += piece;
        position += piece;
    }
    return delivered;
}

}  // namespace tabrix
