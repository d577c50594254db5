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

// An unnamed file in folder ("" for the current one), or -1 where the
// file system has no such files: then the named temporary file is used.
// Its name comes only at the commit, through /proc's link to the
// descriptor, so without /proc it could never be named and is not made.
int OpenUnnamed(const std::string& folder, mode_t mode) {
#ifdef O_TMPFILE
    static const bool procLinks = access("/proc/self/fd", X_OK) == 0;
    if (!procLinks) return -1;
    return open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
#else
    (void)folder;
    (void)mode;
    return -1;
#endif
}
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
    // On Linux the report is written into a file with no name at all, so
    // that even SIGKILL or a power cut mid-write leaves nothing behind.
    int unnamed = OpenUnnamed(folder, mode);
    if (unnamed >= 0) {
        m_file = File(unnamed);
        m_unnamed = true;
        if (replacing && fchmod(unnamed, mode) != 0) {
            m_error = Status::LastError();
            m_file.Close();
        }
        return;
    }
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

bool ReplacingFile::NameUnnamed() {
    std::string descriptor = "/proc/self/fd/" + std::to_string(static_cast<int>(m_file.m_handle));
    std::string folder = FolderOf(m_targetPath);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = TemporaryNameIn(folder);
        InterruptSafeCreation creation;
        // Never over an existing name: linkat fails on one.
        if (linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            m_error = Status::LastError();
            return false;
        }
        m_tempPath = name;
        creation.Listed(m_tempPath);
        return true;
    }
    m_error = Status::FromCode(EEXIST);
    return false;
}

bool ReplacingFile::Commit(Durability durability) {
    if (!m_file.IsOpen()) return false;
    if (durability == Durability::Flushed && !m_file.Sync()) return false;
    // The name it is moved from lives only for the moment before the move.
    if (m_unnamed && !NameUnnamed()) return false;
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
