// The small file layer the core reads images and writes reports through.
// It behaves like the Windows file API the tool was first written for:
// a read reports how many bytes arrived (none when the file could not be
// opened), and a position that cannot be taken leaves the file where it was.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace tabrix::platform {

// The character that separates folders in a path as the report reads it.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Any character that ends a folder name in a path given by a person.
inline bool IsPathSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

class File {
public:
    File() = default;
    ~File() { Close(); }
    File(File&& other) noexcept : m_handle(std::exchange(other.m_handle, kInvalid)), m_owned(other.m_owned) {}
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            Close();
            m_handle = std::exchange(other.m_handle, kInvalid);
            m_owned = other.m_owned;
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

    bool IsOpen() const { return m_handle != kInvalid; }

    // Absolute position from the start. A negative offset cannot be taken:
    // the file stays where it is (offset 0 when freshly opened).
    bool SeekTo(int32_t offset);
    // Reads up to count bytes; returns how many arrived (0 when not open).
    uint32_t Read(void* destination, uint32_t count);
    // Writes all count bytes; false when any could not be written.
    bool Write(const void* data, uint32_t count);
    // The size in bytes, low 32 bits; 0 when not open.
    uint32_t Size();
    // False when the system reports a failure (a delayed write error, for
    // one); the reason goes to LastErrorText.
    bool Close();

private:
    friend class ReplacingFile;
    static constexpr intptr_t kInvalid = -1;
    explicit File(intptr_t handle, bool owned = true) : m_handle(handle), m_owned(owned) {}

    intptr_t m_handle = kInvalid;
    bool m_owned = true;
};

// True when both paths name one existing file (links and other spellings
// included), so a report is never written over the image it describes.
bool IsSameFile(const char* first, const char* second);

// The system's canonical form of a path a person gave, so that the report
// and the output path derived from it split it alike: on Windows the full
// path (GetFullPathNameA, '/' turned into '\'); elsewhere the path as given.
// A path the system cannot complete comes back as given.
std::string CanonicalPath(const char* path);

// The text of the last failed file operation, for messages to a person.
const char* LastErrorText();
// Keeps the error of a failed operation for LastErrorText: errno, or
// GetLastError() on Windows.
void RememberError(unsigned long code);

}  // namespace tabrix::platform
