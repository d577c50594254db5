#include "image/forward_reader.h"

#include "image/file_read.h"

namespace tabrix {

namespace {
// Chunks start small, since most walks stop after a few records, and grow
// so that a long table costs few reads.
constexpr uint32_t kFirstChunkRecords = 16;
constexpr uint32_t kLargestChunkBytes = 64 * 1024;
}  // namespace

RecordReader::RecordReader(const char* path, uint32_t offset, uint32_t recordSize)
    : m_session(InputSession::For(path)), m_recordSize(recordSize) {
    if (m_session) {
        // A position that cannot be taken leaves the file at offset 0.
        m_position = AsFilePosition(offset) < 0 ? 0 : offset;
        return;
    }
    m_file = platform::File::OpenForReading(path);
    m_file.SeekTo(AsFilePosition(offset));
}

const uint8_t* RecordReader::Next() {
    if (m_used == m_filled && !Refill()) return nullptr;
    return m_chunk.get() + static_cast<size_t>(m_used++) * m_recordSize;
}

bool RecordReader::Refill() {
    if (m_ended) return false;
    uint32_t largest = kLargestChunkBytes / m_recordSize;
    uint32_t records = m_chunkRecords == 0 ? kFirstChunkRecords : m_chunkRecords * 2;
    if (records > largest) records = largest;
    if (records != m_chunkRecords) {
        m_chunk = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(records) * m_recordSize);
        m_chunkRecords = records;
    }
    // The chunk is a whole number of records, and a read that delivers
    // less than asked has met the end of the file: a partial record left
    // over is a short read and ends the table.
    uint32_t asked = records * m_recordSize;
    uint32_t delivered;
    if (m_session) {
        // Reading on past 2^31 is past any file the session serves.
        delivered = AsFilePosition(m_position) < 0 ? 0 : m_session->ReadAt(m_position, m_chunk.get(), asked);
        m_position += delivered;
    } else {
        delivered = m_file.Read(m_chunk.get(), asked);
    }
    if (delivered < asked) m_ended = true;
    m_filled = delivered / m_recordSize;
    m_used = 0;
    return m_filled > 0;
}

}  // namespace tabrix
