#include "image/image_input.h"

#include <climits>

namespace tabrix {

void ImageInput::SetPath(const char* path) {
    m_bytes.Close();
    m_path = path;
    m_inMemory = false;
    m_openError = {};
}

void ImageInput::SetBytes(const void* data, size_t size) {
    m_bytes.Close();
    m_path = nullptr;
    m_memory = data;
    m_memorySize = size;
    m_inMemory = true;
    m_openError = {};
}

platform::Status ImageInput::Open() {
    if (m_bytes.IsOpen()) return {};
    if (m_inMemory) {
        m_bytes.OpenMemory(m_memory, m_memorySize);
        return {};
    }
    // A file that could not be opened is tried again by the next read, as
    // a fresh open would; the reason is the latest attempt's.
    m_openError = m_bytes.Open(m_path ? m_path : "");
    return m_openError;
}

uint32_t ImageInput::Read(uint32_t offset, void* destination, uint32_t count, uint64_t further) {
    if (!EnsureOpen()) return 0;
    // Files are positioned with a signed 32-bit value: an offset of 2^31 or
    // more cannot be taken, and the file is then read from offset 0. From
    // where it starts, a read delivers whatever lies before the end of the
    // file, also past 2^31.
    uint64_t start = offset > INT32_MAX ? 0 : offset;
    return static_cast<uint32_t>(m_bytes.Copy(start + further, destination, count));
}

uint32_t ImageInput::ReadAt(uint64_t position, void* destination, uint32_t count) {
    if (!EnsureOpen()) return 0;
    return static_cast<uint32_t>(m_bytes.Copy(position, destination, count));
}

uint64_t ImageInput::Size64() { return EnsureOpen() ? m_bytes.Size() : 0; }

bool ImageInput::Size(uint32_t& size) {
    if (!EnsureOpen()) return false;
    size = static_cast<uint32_t>(m_bytes.Size() & 0xFFFFFFFFu);
    return true;
}

}  // namespace tabrix
