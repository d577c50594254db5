// POSIX backend of the file layer.
#include "platform/file_api.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tabrix::platform {

namespace {
// Handles are file descriptors widened to intptr_t; -1 is kInvalid.
int Fd(intptr_t handle) { return static_cast<int>(handle); }
}  // namespace

// Reads errno, so it must come right after the failing call, before anything else can change it.
Status Status::LastError() { return Status(static_cast<unsigned long>(errno)); }

std::string Status::Message() const { return std::strerror(static_cast<int>(m_code)); }

File File::OpenForReading(const char* path) {
    // O_NONBLOCK keeps a named pipe from blocking the open; it changes
    // nothing for regular files.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // A failed open returns -1, equal to kInvalid, so IsOpen() is false and Error() holds errno.
    return File(fd, true, fd < 0 ? Status::LastError() : Status());
}

File File::CreateForWriting(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return File(fd, true, fd < 0 ? Status::LastError() : Status());
}

File File::OpenExistingForWriting(const char* path) {
    int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return File(fd, true, fd < 0 ? Status::LastError() : Status());
}

// Not owned: Close forgets descriptor 1 without closing it.
File File::StandardOutput() { return File(STDOUT_FILENO, false); }

uint32_t File::Read(void* destination, uint32_t count) {
    if (!IsOpen()) return 0;
    auto* bytes = static_cast<char*>(destination);
    uint32_t delivered = 0;
    // Loops until count bytes arrive: EINTR retries, while end of file (0) or any other error,
    // such as EAGAIN on the non-blocking descriptor, stops with what was delivered so far.
    while (delivered < count) {
        ssize_t got = read(Fd(m_handle), bytes + delivered, count - delivered);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        delivered += static_cast<uint32_t>(got);
    }
    return delivered;
}

bool File::Write(const void* data, uint32_t count) {
    if (!IsOpen()) return false;
    const auto* bytes = static_cast<const char*>(data);
    uint32_t written = 0;
    while (written < count) {
        ssize_t put = write(Fd(m_handle), bytes + written, count - written);
        if (put < 0 && errno == EINTR) continue;
        // A write of 0 bytes makes no progress, so it becomes EIO instead of looping for ever.
        if (put <= 0) {
            m_error = put < 0 ? Status::LastError() : Status::FromCode(EIO);
            return false;
        }
        written += static_cast<uint32_t>(put);
    }
    return true;
}

uint32_t File::Size() {
    struct stat info;
    if (!IsOpen() || fstat(Fd(m_handle), &info) != 0) return 0;
    // Only the low 32 bits: a file of 0x100000010 bytes reports 16.
    return static_cast<uint32_t>(static_cast<uint64_t>(info.st_size) & 0xFFFFFFFFu);
}

bool File::IsTerminal() const { return IsOpen() && isatty(Fd(m_handle)) == 1; }

bool File::Sync() {
    if (!IsOpen()) return false;
    if (fsync(Fd(m_handle)) == 0) return true;
    m_error = Status::LastError();
    return false;
}

bool File::Close() {
    bool closed = true;
    // The handle is dropped even when close fails, so a second Close does nothing.
    if (IsOpen() && m_owned && close(Fd(m_handle)) != 0) {
        m_error = Status::LastError();
        closed = false;
    }
    m_handle = kInvalid;
    return closed;
}

std::string CanonicalPath(const char* path) { return path; }

}  // namespace tabrix::platform
