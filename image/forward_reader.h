// Reads a table of fixed-size records forward from one position of the
// input file, through a buffer: one open, one position, few reads.
#pragma once

#include <cstdint>
#include <memory>

#include "image/input_session.h"
#include "platform/file_api.h"

namespace tabrix {

class RecordReader {
public:
    // Opens path and positions at offset; an offset of 2^31 or more cannot
    // be positioned to, and the records are then read from offset 0.
    RecordReader(const char* path, uint32_t offset, uint32_t recordSize);
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // The next record, or nullptr from the first record that does not
    // arrive whole (end of file, or a file that could not be opened).
    const uint8_t* Next();

private:
    bool Refill();

    platform::File m_file;     // used when no session serves the path
    InputSession* m_session;   // else the session, read from m_position on
    uint32_t m_position = 0;
    uint32_t m_recordSize;
    std::unique_ptr<uint8_t[]> m_chunk;
    uint32_t m_chunkRecords = 0;  // capacity, in records
    uint32_t m_filled = 0;        // whole records in the chunk
    uint32_t m_used = 0;          // records handed out
    bool m_ended = false;
};

}  // namespace tabrix
