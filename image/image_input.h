// The input file of an image record, as its load steps, walks and the
// file size of its report read it. The file is opened on the first read
// after its name is given and held until the name changes or the record
// ends, so a report opens its input once, however many reads it makes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/input_bytes.h"

namespace tabrix {

class ImageInput {
public:
    // The file the next read opens; the one open so far is let go.
    void SetPath(const char* path);
    // Bytes in memory to read in place of a file, kept unchanged by the
    // caller while they are read; the path is let go.
    void SetBytes(const void* data, size_t size);
    // Opens the file now, unless it is open; the system's reason when it
    // cannot be opened.
    platform::Status Open();

    // Reads count bytes into destination from `further` bytes past where a
    // read at offset starts; returns how many arrived, none when the file
    // cannot be opened. A walk that reads a table forward passes the
    // table's offset and how far along the table it is.
    uint32_t Read(uint32_t offset, void* destination, uint32_t count, uint64_t further = 0);

    // Reads count bytes from position on, plainly; returns how many arrived.
    uint32_t ReadAt(uint64_t position, void* destination, uint32_t count);
    // Whether ReadBeside serves this file (platform/input_bytes.h); opens
    // it first, unless it is open.
    bool CanReadBeside() { return EnsureOpen() && m_bytes.CanReadBeside(); }
    // ReadAt for a second thread, while the first reads on: the file is
    // open already (CanReadBeside said so) and no state changes.
    uint32_t ReadBeside(uint64_t position, void* destination, uint32_t count) const {
        return static_cast<uint32_t>(m_bytes.ReadBeside(position, destination, count));
    }
    // The file's size; 0 when it cannot be opened.
    uint64_t Size64();

    // The file's size, low 32 bits; false when it cannot be opened.
    bool Size(uint32_t& size);

    // Why reads came up short for a reason other than the file's end: it
    // could not be opened, or the system failed a read. Ok otherwise.
    platform::Status Error() const { return m_openError.ok() ? m_bytes.ReadError() : m_openError; }

    // True when the file is not in the state it was opened in.
    bool Changed() { return m_bytes.Changed(); }

private:
    bool EnsureOpen() { return m_bytes.IsOpen() || Open().ok(); }

    const char* m_path = nullptr;
    const void* m_memory = nullptr;
    size_t m_memorySize = 0;
    bool m_inMemory = false;
    platform::InputBytes m_bytes;
    platform::Status m_openError;
};

}  // namespace tabrix
