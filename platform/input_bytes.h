// The bytes of an input file, opened once and held until closed. A regular
// file is mapped read-only, so that reading it costs no system call; what
// cannot be mapped (a pipe, a device, an empty file) is read into memory
// as far as reads ask for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tabrix::platform {

class InputBytes {
public:
    InputBytes() = default;
    ~InputBytes() { Close(); }
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;

    // Read only, others may read meanwhile but not write, the file must
    // exist. False when it cannot be opened.
    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return m_handle != kInvalid; }

    // The size the system gave when the file was opened; 0 when not open.
    uint64_t Size() const { return m_size; }

    // Copies up to count bytes from position on; returns how many lie
    // before the end of the input. Never faults: pages that went away
    // under the map (the file was cut short meanwhile) end the copy there.
    size_t Copy(uint64_t position, void* destination, size_t count);

    // True when the mapped file was cut short since it was opened: a copy
    // met pages that went away, or the file is now shorter than it was.
    // Bytes cut off inside the map's last page still read as zeros until a
    // copy meets a page that went away; asking this once a report is done
    // tells whether it read such bytes.
    bool Shrank();

private:
    static constexpr intptr_t kInvalid = -1;

    bool Map();    // maps the whole file when the system can
    void Unmap();
    void CloseFile();
    // The file's size now, as the system gives it; m_size when unknown.
    uint64_t CurrentSize() const;
    // Copies from the map; on a fault, learns the file's new end.
    size_t CopyMapped(uint64_t position, void* destination, size_t count);
    // Reads the stream on until it holds `end` bytes or ends.
    void BufferUpTo(uint64_t end);
    size_t ReadStream(void* destination, size_t count);

    intptr_t m_handle = kInvalid;
    intptr_t m_mapping = kInvalid;  // the mapping object, where the system has one
    const uint8_t* m_view = nullptr;
    uint64_t m_viewSize = 0;  // bytes of the map still backed by the file
    uint64_t m_size = 0;
    bool m_shrank = false;
    std::vector<uint8_t> m_buffer;  // what was read of an input that is not mapped
    bool m_streamEnded = false;
};

}  // namespace tabrix::platform
