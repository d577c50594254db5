// POSIX backend of the replacing write.
#include "platform/output_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tabrix::platform {

namespace {
OutputTarget KindOf(mode_t mode) {
    if (S_ISREG(mode)) return OutputTarget::RegularFile;
    if (S_ISLNK(mode)) return OutputTarget::Link;
    if (S_ISDIR(mode)) return OutputTarget::Directory;
    if (S_ISFIFO(mode)) return OutputTarget::Fifo;
    if (S_ISSOCK(mode)) return OutputTarget::Socket;
    return OutputTarget::Device;
}

constexpr int kNameAttempts = 64;
}  // namespace

ReplacingFile::ReplacingFile(const char* targetPath) : m_targetPath(targetPath) {
    struct stat existing;
    bool exists = lstat(targetPath, &existing) == 0;
    if (exists) m_target = KindOf(existing.st_mode);
    if (Refused()) return;
    // A file its owner made read-only stays as it is, as it did when the
    // report was written into it.
    if (exists && faccessat(AT_FDCWD, targetPath, W_OK, AT_EACCESS) != 0) {
        RememberError(static_cast<unsigned long>(errno));
        return;
    }

    std::string folder = FolderOf(m_targetPath);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = TemporaryNameIn(folder);
        // O_EXCL: a new file or nothing; whatever appeared at the name in
        // the meantime, a link included, is never opened.
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            RememberError(static_cast<unsigned long>(errno));
            return;
        }
        m_tempPath = name;
        m_file = File(fd);
        // The report takes over the permissions of the file it replaces, so
        // a private report stays private.
        if (m_target == OutputTarget::RegularFile && fchmod(fd, existing.st_mode & 0777) != 0) {
            RememberError(static_cast<unsigned long>(errno));
            m_file.Close();
        }
        return;
    }
    RememberError(EEXIST);
}

ReplacingFile::~ReplacingFile() {
    m_file.Close();
    if (!m_tempPath.empty()) unlink(m_tempPath.c_str());
}

bool ReplacingFile::Commit() {
    if (!m_file.IsOpen() || !m_file.Close()) return false;
    // rename replaces whatever stands at the target by then, a link
    // itself rather than what it points to, and fails on a folder.
    if (std::rename(m_tempPath.c_str(), m_targetPath.c_str()) != 0) {
        RememberError(static_cast<unsigned long>(errno));
        return false;
    }
    m_tempPath.clear();
    return true;
}

}  // namespace tabrix::platform
