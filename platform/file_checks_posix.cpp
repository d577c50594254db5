/*
 * POSIX answers to the questions about files and standard streams: identity from stat's device and
 * inode, terminals through isatty, missing standard descriptors filled with /dev/null, and folder
 * rights through faccessat. Both identify calls build their FileId through IdOf, which leaves
 * indexHigh at zero, so SameFile is plain equality.
 */
#include "platform/file_checks.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tabrix::platform {

namespace {
FileId IdOf(const struct stat& info) {
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}
}  // namespace

bool IdentifyFile(const char* path, FileId& id) {
    struct stat info;
    if (stat(path, &info) != 0) return false;
    id = IdOf(info);
    return true;
}

bool IdentifyStandardOutput(FileId& id) {
    struct stat info;
    if (fstat(STDOUT_FILENO, &info) != 0) return false;
    id = IdOf(info);
    return true;
}

bool SameFile(const FileId& first, const FileId& second) { return first == second; }

bool IsStreamTarget(const char* path) {
    struct stat info;
    // stat follows links, so a link to a pipe counts too.
    return stat(path, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode));
}

bool NamesStandardOutput(const std::string& path) {
    return path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool OpenClosedStandardStreams() {
    bool outputClosed = false;
    // Going up from 0 fills lower gaps first, which is what makes open land on fd.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // Only EBADF proves the descriptor closed; any other failure leaves it alone.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) outputClosed = true;
        // open takes the lowest free descriptor, which is this one.
        int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        // A descriptor other than fd fills no gap, so it is not kept.
        if (opened >= 0 && opened != fd) close(opened);
    }
    return outputClosed;
}

Status CheckOutputFolder(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) return Status::LastError();
    if (!S_ISDIR(info.st_mode)) return Status::FromCode(ENOTDIR);
    // A new report is a new name in the folder: that needs write and
    // search rights on it.
    if (faccessat(AT_FDCWD, path, W_OK | X_OK, AT_EACCESS) != 0) return Status::LastError();
    return Status();
}

// With SIGXFSZ ignored, a write past the limit fails with EFBIG.
void ReportFileSizeLimitAsError() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace tabrix::platform
