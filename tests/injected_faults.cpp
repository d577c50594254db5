// Loaded into the command-line program by LD_PRELOAD, it makes one step of
// a report file's life go wrong on demand, so the tests meet failures that
// a full disk, a lost network share or another program cause, without
// waiting for one. It acts on the temporary file a report is written to
// (a name starting ".tabrix-", or an unnamed file made with O_TMPFILE) and
// on nothing else.
//
//   TABRIX_FAULT_AT      the step: create, fsync, close or rename
//   TABRIX_FAULT_ERRNO   the step fails with this error number
//   TABRIX_FAULT_MOVE    "FROM:TO": before the step, FROM is renamed over TO
//                        (another program replacing the image meanwhile)
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int g_temporaryFd = -1;

bool IsTemporary(const char* path) {
    const char* name = std::strrchr(path, '/');
    return std::strncmp(name ? name + 1 : path, ".tabrix-", 8) == 0;
}

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Whether the step is the one asked for; when it is, the move asked for
// happens first, and the error asked for is what the step gives.
bool Reached(const char* step, int& error) {
    const char* at = std::getenv("TABRIX_FAULT_AT");
    if (!at || std::strcmp(at, step) != 0) return false;
    if (const char* move = std::getenv("TABRIX_FAULT_MOVE")) {
        std::string both = move;
        size_t colon = both.find(':');
        if (colon != std::string::npos)
            Next<int (*)(const char*, const char*)>("rename")(both.substr(0, colon).c_str(),
                                                              both.substr(colon + 1).c_str());
    }
    const char* number = std::getenv("TABRIX_FAULT_ERRNO");
    error = number ? std::atoi(number) : 0;
    return true;
}

// Both ways a report's temporary file is made: by name, or unnamed in its
// folder.
bool CreatesTemporary(const char* path, int flags) {
#ifdef O_TMPFILE
    if ((flags & O_TMPFILE) == O_TMPFILE) return true;
#endif
    return (flags & O_CREAT) && IsTemporary(path);
}

bool TakesMode(int flags) {
#ifdef O_TMPFILE
    if ((flags & O_TMPFILE) == O_TMPFILE) return true;
#endif
    return flags & O_CREAT;
}

int OpenWith(int (*real)(const char*, int, ...), const char* path, int flags, mode_t mode) {
    int error = 0;
    if (CreatesTemporary(path, flags) && Reached("create", error) && error) {
        errno = error;
        return -1;
    }
    int fd = real(path, flags, mode);
    if (fd >= 0 && CreatesTemporary(path, flags)) g_temporaryFd = fd;
    return fd;
}

// Either flush of the temporary file: the "fsync" step.
int FlushWith(int (*real)(int), int fd) {
    int error = 0;
    if (fd == g_temporaryFd && Reached("fsync", error) && error) {
        errno = error;
        return -1;
    }
    return real(fd);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (TakesMode(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    return OpenWith(Next<int (*)(const char*, int, ...)>("open"), path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (TakesMode(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    return OpenWith(Next<int (*)(const char*, int, ...)>("open64"), path, flags, mode);
}

int fsync(int fd) { return FlushWith(Next<int (*)(int)>("fsync"), fd); }

int fdatasync(int fd) { return FlushWith(Next<int (*)(int)>("fdatasync"), fd); }

int close(int fd) {
    int error = 0;
    bool temporary = fd == g_temporaryFd;
    if (temporary) g_temporaryFd = -1;
    // The descriptor is gone whatever close says, as on Linux.
    int result = Next<int (*)(int)>("close")(fd);
    if (temporary && Reached("close", error) && error) {
        errno = error;
        return -1;
    }
    return result;
}

int rename(const char* from, const char* to) {
    int error = 0;
    if (IsTemporary(from) && Reached("rename", error) && error) {
        errno = error;
        return -1;
    }
    return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

}  // extern "C"
