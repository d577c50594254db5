#include "platform/file_checks.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_api.h"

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

bool StandardOutputIs(const char* path) {
    FileId out, file;
    return IdentifyStandardOutput(out) && IdentifyFile(path, file) && SameFile(out, file);
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool FindReadError(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        RememberError(static_cast<unsigned long>(errno));
        return true;
    }
    int error = 0;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) error = EISDIR;
    // Read through to the end: an I/O error may sit anywhere in the file.
    // Only a failed load comes here, and only once.
    char buffer[64 * 1024];
    while (error == 0) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno != EAGAIN) error = errno;
        if (got <= 0) break;
    }
    close(fd);
    if (error != 0) RememberError(static_cast<unsigned long>(error));
    return error != 0;
}

void ReportFileSizeLimitAsError() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace tabrix::platform
