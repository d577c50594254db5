// POSIX backend of the input layer: mmap, and a guard that turns the bus
// error of a page cut off under the map into a short copy.
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/input_bytes.h"

namespace tabrix::platform {

namespace {
int Fd(intptr_t handle) { return static_cast<int>(handle); }

// Where a bus error inside a guarded copy on this thread goes; null
// outside such a copy.
thread_local sigjmp_buf* t_busErrorExit = nullptr;
struct sigaction g_previousBusError;

extern "C" void OnBusError(int, siginfo_t*, void*) {
    if (sigjmp_buf* exit = t_busErrorExit) siglongjmp(*exit, 1);
    // Not a copy of ours: give the signal back to whoever had it before.
    // Returning repeats the faulting access, which then reaches it.
    sigaction(SIGBUS, &g_previousBusError, nullptr);
}

void InstallBusErrorHandler() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = OnBusError;
        // SA_NODEFER: the handler leaves by siglongjmp, not by returning,
        // so the signal must not stay blocked behind it.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &g_previousBusError);
    });
}

// Copies count bytes, one page at a time so that the count reached is
// known; stops at the first page that raises a bus error.
size_t GuardedCopy(void* destination, const uint8_t* source, size_t count) {
    static const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    InstallBusErrorHandler();
    volatile size_t copied = 0;
    sigjmp_buf exit;
    // The mask is not saved: saving it would cost a system call per copy.
    if (sigsetjmp(exit, 0) == 0) {
        t_busErrorExit = &exit;
        while (copied < count) {
            size_t done = copied;
            uintptr_t at = reinterpret_cast<uintptr_t>(source + done);
            size_t piece = std::min(count - done, pageSize - at % pageSize);
            std::memcpy(static_cast<uint8_t*>(destination) + done, source + done, piece);
            copied = done + piece;
        }
    }
    t_busErrorExit = nullptr;
    return copied;
}
}  // namespace

bool InputBytes::Open(const char* path) {
    Close();
    // O_NONBLOCK keeps a named pipe without a writer from blocking the
    // open; it is taken off again below for reading.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    m_handle = fd;
    struct stat info;
    bool known = fstat(fd, &info) == 0;
    if (known) m_size = static_cast<uint64_t>(info.st_size);
    if (known && S_ISREG(info.st_mode) && Map()) return true;
    // Read into memory: a pipe's reads wait for its writer.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

bool InputBytes::Map() {
    // An empty file cannot be mapped, and a file larger than the address
    // space is read instead.
    if (m_size == 0 || m_size > SIZE_MAX) return false;
    void* view = mmap(nullptr, static_cast<size_t>(m_size), PROT_READ, MAP_PRIVATE, Fd(m_handle), 0);
    if (view == MAP_FAILED) return false;
    m_view = static_cast<const uint8_t*>(view);
    m_viewSize = m_size;
    return true;
}

void InputBytes::Unmap() {
    if (m_view) munmap(const_cast<uint8_t*>(m_view), static_cast<size_t>(m_size));
    m_view = nullptr;
    m_viewSize = 0;
}

uint64_t InputBytes::CurrentSize() const {
    struct stat info;
    return fstat(Fd(m_handle), &info) == 0 ? static_cast<uint64_t>(info.st_size) : m_size;
}

void InputBytes::CloseFile() { close(Fd(m_handle)); }

size_t InputBytes::CopyMapped(uint64_t position, void* destination, size_t count) {
    if (position >= m_viewSize) return 0;
    size_t asked = static_cast<size_t>(std::min<uint64_t>(count, m_viewSize - position));
    size_t copied = GuardedCopy(destination, m_view + position, asked);
    if (copied == asked) return copied;
    // The file was cut short while mapped. Its new end bounds this copy
    // and every later one; the last page before it reads as zeros past it.
    m_shrank = true;
    m_viewSize = std::min({m_viewSize, CurrentSize(), position + copied});
    return position >= m_viewSize ? 0 : static_cast<size_t>(std::min<uint64_t>(copied, m_viewSize - position));
}

size_t InputBytes::ReadStream(void* destination, size_t count) {
    for (;;) {
        ssize_t got = read(Fd(m_handle), destination, count);
        if (got < 0 && errno == EINTR) continue;
        return got > 0 ? static_cast<size_t>(got) : 0;
    }
}

}  // namespace tabrix::platform
