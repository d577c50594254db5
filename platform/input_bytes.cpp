// The part of the input layer both systems share: copies out of the map
// or out of the memory an unmapped input was read into, and the question
// whether the file changed.
#include <algorithm>
#include <cstring>

#include "platform/input_bytes.h"

namespace tabrix::platform {

namespace {
// An input that cannot be mapped is held in memory up to this size; bytes
// past it read as past the end. It bounds what a pipe or a device that
// never ends (/dev/zero) can cost.
constexpr uint64_t kLargestBuffer = 256ull << 20;
// Reads of an unmapped input fetch at least this much at a time.
constexpr uint64_t kSmallestStreamRead = 64 * 1024;
}  // namespace

bool IsStandardInputName(const char* path) { return path[0] == '-' && path[1] == '\0'; }

void InputBytes::HoldStream() {
    // The buffer doubles as it fills: a small pipe costs little memory.
    while (!m_streamEnded)
        BufferUpTo(std::min(kLargestBuffer, std::max<uint64_t>(uint64_t{m_buffer.size()} * 2, kSmallestStreamRead)));
    m_size = m_buffer.size();
    // One byte more tells a stream that ends at the limit from a longer one.
    uint8_t more;
    m_streamCut = m_size >= kLargestBuffer && ReadStream(&more, 1) == 1;
}

void InputBytes::OpenMemory(const void* data, size_t size) {
    Close();
    m_memory = static_cast<const uint8_t*>(data);
    m_size = size;
    m_inMemory = true;
}

void InputBytes::Close() {
    Unmap();
    if (m_handle != kInvalid) CloseFile();
    m_handle = kInvalid;
    m_memory = nullptr;
    m_inMemory = false;
    m_path.clear();
    m_size = 0;
    m_regular = false;
    m_openedState = {};
    m_changed = false;
    m_buffer = {};
    m_streamEnded = false;
    m_streamCut = false;
    m_readError = {};
}

bool InputBytes::Changed() {
    if (m_changed || !IsOpen() || !m_regular) return m_changed;
    FileState now;
    // A state the system cannot give is no proof the file stayed. Once
    // seen, a change stays: every later answer agrees with the first.
    m_changed = !CurrentState(now) || now != m_openedState;
    return m_changed;
}

size_t InputBytes::Copy(uint64_t position, void* destination, size_t count) {
    if (!IsOpen() || count == 0) return 0;
    if (m_inMemory) return CopyFromMemory(position, destination, count);
    if (m_view) return CopyMapped(position, destination, count);
    uint64_t end = position + count;
    if (end > m_buffer.size() && !m_streamEnded) BufferUpTo(end);
    if (position >= m_buffer.size()) return 0;
    size_t delivered = static_cast<size_t>(std::min<uint64_t>(count, m_buffer.size() - position));
    std::memcpy(destination, m_buffer.data() + position, delivered);
    return delivered;
}

size_t InputBytes::ReadBeside(uint64_t position, void* destination, size_t count) const {
    return m_inMemory ? CopyFromMemory(position, destination, count) : ReadFileBeside(position, destination, count);
}

size_t InputBytes::CopyFromMemory(uint64_t position, void* destination, size_t count) const {
    if (position >= m_size) return 0;
    size_t delivered = static_cast<size_t>(std::min<uint64_t>(count, m_size - position));
    std::memcpy(destination, m_memory + position, delivered);
    return delivered;
}

void InputBytes::BufferUpTo(uint64_t end) {
    // A regular file that is not mapped (an empty one, for one) is read at
    // the size it had when opened: bytes written to it later are not taken.
    uint64_t limit = m_regular ? std::min(m_size, kLargestBuffer) : kLargestBuffer;
    uint64_t target = std::min(limit, std::max(end, m_buffer.size() + kSmallestStreamRead));
    size_t held = m_buffer.size();
    if (target <= held) {
        m_streamEnded = true;
        return;
    }
    m_buffer.resize(static_cast<size_t>(target));
    while (held < m_buffer.size()) {
        size_t got = ReadStream(m_buffer.data() + held, m_buffer.size() - held);
        if (got == 0) {
            m_streamEnded = true;
            break;
        }
        held += got;
    }
    m_buffer.resize(held);
    if (held >= limit) m_streamEnded = true;
}

}  // namespace tabrix::platform
