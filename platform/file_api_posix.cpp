// POSIX backend of the file layer.
#include "platform/file_api.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tabrix::platform {

namespace {
int g_lastError = 0;

int Fd(intptr_t handle) { return static_cast<int>(handle); }
}  // namespace

File File::OpenForReading(const char* path) {
    // O_NONBLOCK keeps a named pipe given as an image from blocking the
    // open; it changes nothing for regular files.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) g_lastError = errno;
    return File(fd);
}

File File::CreateForWriting(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) g_lastError = errno;
    return File(fd);
}

File File::StandardOutput() { return File(STDOUT_FILENO, false); }

bool File::SeekTo(int32_t offset) {
    if (!IsOpen() || offset < 0) return false;
    return lseek(Fd(m_handle), offset, SEEK_SET) == offset;
}

uint32_t File::Read(void* destination, uint32_t count) {
    if (!IsOpen()) return 0;
    auto* bytes = static_cast<char*>(destination);
    uint32_t delivered = 0;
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
        if (put <= 0) {
            g_lastError = put < 0 ? errno : EIO;
            return false;
        }
        written += static_cast<uint32_t>(put);
    }
    return true;
}

uint32_t File::Size() {
    struct stat info;
    if (!IsOpen() || fstat(Fd(m_handle), &info) != 0) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(info.st_size) & 0xFFFFFFFFu);
}

bool File::Close() {
    bool closed = true;
    if (IsOpen() && m_owned && close(Fd(m_handle)) != 0) {
        g_lastError = errno;
        closed = false;
    }
    m_handle = kInvalid;
    return closed;
}

bool IsSameFile(const char* first, const char* second) {
    struct stat a, b;
    if (stat(first, &a) != 0 || stat(second, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string CanonicalPath(const char* path) { return path; }

const char* LastErrorText() { return std::strerror(g_lastError); }

void RememberError(unsigned long code) { g_lastError = static_cast<int>(code); }

}  // namespace tabrix::platform
