// POSIX backend of the replacing write.
#include "platform/output_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/temporary_files.h"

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
        m_error = Status::LastError();
        return;
    }
    // The report takes over the permissions of the file it replaces, so a
    // private report stays private, and the temporary file is never wider
    // than that, not even for the moment after it is made. A new report
    // gets the usual 0666 less the umask.
    bool replacing = m_target == OutputTarget::RegularFile;
    mode_t mode = replacing ? (existing.st_mode & 0777) : 0666;

    std::string folder = FolderOf(m_targetPath);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = TemporaryNameIn(folder);
        // Made and listed for removal with the ending signals held off, so
        // that no signal finds it made and not yet listed.
        InterruptSafeCreation creation;
        // O_EXCL: a new file or nothing; whatever appeared at the name in
        // the meantime, a link included, is never opened.
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            m_error = Status::LastError();
            m_folderRefused = true;
            return;
        }
        m_tempPath = name;
        m_file = File(fd);
        creation.Listed(m_tempPath);
        // The umask may have narrowed the mode; the target's is kept.
        if (replacing && fchmod(fd, mode) != 0) {
            m_error = Status::LastError();
            m_file.Close();
        }
        return;
    }
    m_error = Status::FromCode(EEXIST);
    m_folderRefused = true;
}

ReplacingFile::~ReplacingFile() {
    m_file.Close();
    if (!m_tempPath.empty()) {
        unlink(m_tempPath.c_str());
        UnlistTemporaryFile(m_tempPath);
    }
}

bool ReplacingFile::Commit(Durability durability) {
    if (!m_file.IsOpen()) return false;
    if (durability == Durability::Flushed && !m_file.Sync()) return false;
    if (!m_file.Close()) return false;
    // rename replaces whatever stands at the target by then, a link
    // itself rather than what it points to, and fails on a folder.
    if (std::rename(m_tempPath.c_str(), m_targetPath.c_str()) != 0) {
        m_error = Status::LastError();
        return false;
    }
    UnlistTemporaryFile(m_tempPath);
    m_tempPath.clear();
    return true;
}

}  // namespace tabrix::platform
