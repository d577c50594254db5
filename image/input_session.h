// While a report is written, its walks read the input through one session:
// the file is opened once and read in large blocks, so that each walk's
// open, position and read cost no system call. Walks still open the file
// by name; the session only serves those opens while the report runs, and
// nothing of it outlives the report.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_api.h"

namespace tabrix {

class InputSession {
public:
    explicit InputSession(const char* path);
    ~InputSession();
    InputSession(const InputSession&) = delete;
    InputSession& operator=(const InputSession&) = delete;

    // The session serving reads of path on this thread, or nullptr.
    static InputSession* For(const char* path);

    // Reads count bytes from the file's offset as a fresh open, position
    // and read would: an offset that cannot be positioned to (2^31 or
    // more) reads from offset 0. Returns how many bytes arrived.
    uint32_t ReadAt(uint32_t offset, void* destination, uint32_t count);

private:
    static constexpr uint32_t kBlockSize = 32 * 1024;
    static constexpr int kBlockCount = 8;

    struct Block {
        int64_t start = -1;  // file position of the block, -1 when empty
        uint32_t size = 0;   // bytes that arrived; less than kBlockSize at the end of the file
        uint64_t lastUse = 0;
        std::unique_ptr<uint8_t[]> bytes;
    };

    const Block& BlockAt(int64_t start);

    std::string m_path;
    platform::File m_file;
    Block m_blocks[kBlockCount];
    uint64_t m_uses = 0;
    InputSession* m_outer;
};

}  // namespace tabrix
