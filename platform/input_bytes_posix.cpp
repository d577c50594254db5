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

// A copy in progress on this thread: where a bus error inside it goes,
// the bytes it reads, and the copy it interrupted (a handler's own copy,
// say), restored when it ends.
struct CopyGuard {
    sigjmp_buf* exit;
    const uint8_t* begin;
    const uint8_t* end;
    CopyGuard* outer;
};
thread_local CopyGuard* t_copyGuard = nullptr;
struct sigaction g_previousBusError;

// Hands a bus error that is not ours to whoever had the signal before:
// their handler, or the default action, which ends the program.
void PassOn(int signal, siginfo_t* info, void* context) {
    const struct sigaction& previous = g_previousBusError;
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) previous.sa_sigaction(signal, info, context);
        return;
    }
    // A sent signal may be ignored; a fault would only repeat for ever.
    bool sent = info == nullptr || info->si_code <= 0;
    if (previous.sa_handler == SIG_IGN && sent) return;
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    // The default action: taken at once for a signal someone sent; for a
    // fault, the access repeats on return and meets it. Should the program
    // live on (the signal blocked elsewhere), this handler is back.
    struct sigaction ours, fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, &ours);
    if (sent) {
        raise(SIGBUS);
        sigaction(SIGBUS, &ours, nullptr);
    }
}

extern "C" void OnBusError(int signal, siginfo_t* info, void* context) {
    // Ours only when the system raised it for an address past the end of
    // the file, inside the bytes the current copy reads.
    CopyGuard* guard = t_copyGuard;
    if (guard && info && info->si_code == BUS_ADRERR) {
        auto* address = static_cast<const uint8_t*>(info->si_addr);
        if (address >= guard->begin && address < guard->end) siglongjmp(*guard->exit, 1);
    }
    PassOn(signal, info, context);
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

constexpr size_t kLongCopy = 16 * 1024;

// Reads up to count bytes at position; how many arrived (none on an error).
size_t ReadAtPosition(int fd, void* destination, size_t count, uint64_t position) {
    size_t done = 0;
    while (done < count) {
        ssize_t got = pread(fd, static_cast<uint8_t*>(destination) + done, count - done,
                            static_cast<off_t>(position + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

// Copies count bytes, one page at a time so that the count reached is
// known; stops at the first page that raises a bus error.
size_t GuardedCopy(void* destination, const uint8_t* source, size_t count) {
    static const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    InstallBusErrorHandler();
    volatile size_t copied = 0;
    sigjmp_buf exit;
    CopyGuard guard{&exit, source, source + count, t_copyGuard};
    // The mask is not saved: saving it would cost a system call per copy.
    if (sigsetjmp(exit, 0) == 0) {
        t_copyGuard = &guard;
        while (copied < count) {
            size_t done = copied;
            uintptr_t at = reinterpret_cast<uintptr_t>(source + done);
            size_t piece = std::min(count - done, pageSize - at % pageSize);
            std::memcpy(static_cast<uint8_t*>(destination) + done, source + done, piece);
            copied = done + piece;
        }
    }
    t_copyGuard = guard.outer;
    return copied;
}

int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}
}  // namespace

intptr_t InputBytes::DuplicateStandardInput() {
    int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    return fd < 0 ? kInvalid : fd;
}

Status InputBytes::Open(const char* path) {
    Close();
    int fd;
    if (IsStandardInputName(path)) {
        fd = Fd(DuplicateStandardInput());
    } else {
        // O_NONBLOCK keeps a named pipe without a writer from blocking the
        // open; it is taken off again below for reading.
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        // Standard input has no path for the end of the run to look at.
        m_path = path;
    }
    if (fd < 0) return Status::LastError();
    m_handle = fd;
    struct stat info;
    bool known = fstat(fd, &info) == 0;
    if (known) m_size = static_cast<uint64_t>(info.st_size);
    // A folder opens for reading here, but there is nothing to read: the
    // open is what fails, as it does on Windows.
    if (known && S_ISDIR(info.st_mode)) {
        Close();
        return Status::FromCode(EISDIR);
    }
    if (known && S_ISREG(info.st_mode)) {
        m_regular = true;
        m_openedState = {m_size, Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim),
                         static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
        Map();
        return Status();
    }
    // Read into memory: a pipe's reads wait for its writer.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    HoldStream();
    return Status();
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

bool InputBytes::CurrentState(FileState& state) const {
    struct stat info;
    if (fstat(Fd(m_handle), &info) != 0) return false;
    state = {static_cast<uint64_t>(info.st_size), Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim), 0, 0};
    // The path may name another file by now; then it is not the file the
    // report names that was read. Standard input is the file it was.
    struct stat named;
    if (m_path.empty()) {
        state.device = m_openedState.device;
        state.index = m_openedState.index;
    } else if (stat(m_path.c_str(), &named) == 0) {
        state.device = static_cast<uint64_t>(named.st_dev);
        state.index = static_cast<uint64_t>(named.st_ino);
    }
    return true;
}

uint64_t InputBytes::CurrentSize() const {
    struct stat info;
    return fstat(Fd(m_handle), &info) == 0 ? static_cast<uint64_t>(info.st_size) : m_size;
}

void InputBytes::CloseFile() { close(Fd(m_handle)); }

bool InputBytes::CanReadFileBeside() const { return m_regular && m_view != nullptr; }

size_t InputBytes::ReadFileBeside(uint64_t position, void* destination, size_t count) const {
    if (position >= m_size) return 0;
    size_t asked = static_cast<size_t>(std::min<uint64_t>(count, m_size - position));
    return ReadAtPosition(Fd(m_handle), destination, asked, position);
}

size_t InputBytes::CopyMapped(uint64_t position, void* destination, size_t count) {
    if (position >= m_viewSize) return 0;
    size_t asked = static_cast<size_t>(std::min<uint64_t>(count, m_viewSize - position));
    // A long copy (a pass over a whole section or file) is read from the
    // file instead: touching the map page after page costs far more than
    // the copy, where reading copies from the same cached pages at once.
    // What the read does not deliver (the file shrank) is left to the
    // guarded copy, which finds the new end.
    size_t fromFile = 0;
    if (asked >= kLongCopy) fromFile = ReadAtPosition(Fd(m_handle), destination, asked, position);
    if (fromFile == asked) return fromFile;
    size_t copied = fromFile + GuardedCopy(static_cast<uint8_t*>(destination) + fromFile, m_view + position + fromFile,
                                           asked - fromFile);
    if (copied == asked) return copied;
    // The file was cut short while mapped. Its new end bounds this copy
    // and every later one; the last page before it reads as zeros past it.
    m_changed = true;
    m_viewSize = std::min({m_viewSize, CurrentSize(), position + copied});
    return position >= m_viewSize ? 0 : static_cast<size_t>(std::min<uint64_t>(copied, m_viewSize - position));
}

size_t InputBytes::ReadStream(void* destination, size_t count) {
    for (;;) {
        ssize_t got = read(Fd(m_handle), destination, count);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && m_readError.ok()) m_readError = Status::LastError();
        return got > 0 ? static_cast<size_t>(got) : 0;
    }
}

}  // namespace tabrix::platform
