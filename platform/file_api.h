// The small file layer the core writes reports through. It behaves like
// the Windows file API the tool was first written for: a read reports how
// many bytes arrived (none when the file could not be opened). A file
// keeps the system's reason for its last failure (Error()).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/path_text.h"
#include "platform/status.h"

namespace tabrix::platform {

class File {
public:
    File() = default;
    ~File() { Close(); }
    File(File&& other) noexcept
        : m_handle(std::exchange(other.m_handle, kInvalid)), m_owned(other.m_owned), m_error(other.m_error) {}
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            Close();
            m_handle = std::exchange(other.m_handle, kInvalid);
            m_owned = other.m_owned;
            m_error = other.m_error;
        }
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Read only, others may read meanwhile, the file must exist.
    static File OpenForReading(const char* path);
    // Created or emptied; others may read it while it is written.
    static File CreateForWriting(const char* path);
    // The process's standard output, written through the same calls.
    static File StandardOutput();
    // Opens what stands at path for writing, creating nothing and cutting
    // nothing: a named pipe or a device takes the bytes as they come.
    static File OpenExistingForWriting(const char* path);

    bool IsOpen() const { return m_handle != kInvalid; }

    // Reads up to count bytes; returns how many arrived (0 when not open).
    uint32_t Read(void* destination, uint32_t count);
    // Writes all count bytes; false when any could not be written.
    bool Write(const void* data, uint32_t count);
    // The size in bytes, low 32 bits; 0 when not open.
    uint32_t Size();
    // Asks the system to put what was written on the disk; false when it
    // cannot.
    bool Sync();
    // True when the file is a terminal (a console on Windows).
    bool IsTerminal() const;
    // False when the system reports a failure (a delayed write error, for
    // one).
    bool Close();

    // Why the last open, write, sync or close failed; ok when none did.
    const Status& Error() const { return m_error; }

private:
    friend class ReplacingFile;
    static constexpr intptr_t kInvalid = -1;
    explicit File(intptr_t handle, bool owned = true, Status error = {})
        : m_handle(handle), m_owned(owned), m_error(error) {}

    intptr_t m_handle = kInvalid;
    bool m_owned = true;
    Status m_error;
};

// The system's canonical form of a path a person gave, so that the report
// and the output path derived from it split it alike: on Windows the full
// path (GetFullPathNameA, '/' turned into '\'); elsewhere the path as given.
// A path the system cannot complete comes back as given.
std::string CanonicalPath(const char* path);

}  // namespace tabrix::platform
