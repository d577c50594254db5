// The input file of an image record, as its load steps, walks and the
// file size of its report read it. The file is opened on the first read
// after its name is given and held until the name changes or the record
// ends, so a report opens its input once, however many reads it makes.
#pragma once

#include <cstdint>

#include "platform/input_bytes.h"

namespace tabrix {

class ImageInput {
public:
    // The file the next read opens; the one open so far is let go.
    void SetPath(const char* path);

    // Reads count bytes into destination from `further` bytes past where a
    // read at offset starts; returns how many arrived, none when the file
    // cannot be opened. A walk that reads a table forward passes the
    // table's offset and how far along the table it is.
    uint32_t Read(uint32_t offset, void* destination, uint32_t count, uint64_t further = 0);

    // Reads count bytes from position on, plainly; returns how many arrived.
    uint32_t ReadAt(uint64_t position, void* destination, uint32_t count);
    // The file's size; 0 when it cannot be opened.
    uint64_t Size64();

    // The file's size, low 32 bits; false when it cannot be opened.
    bool Size(uint32_t& size);

    // True when the file was cut short after it was opened.
    bool Shrank() { return m_bytes.Shrank(); }

private:
    bool EnsureOpen();

    const char* m_path = nullptr;
    platform::InputBytes m_bytes;
};

}  // namespace tabrix
