// Writing a report file so that nothing is ever lost: the report goes to a
// new temporary file beside the target, created exclusively with a mode no
// wider than the target's, and only a complete report is moved over the
// target in one step. A reader of the target sees the old file or the
// whole new one, never a fragment, and nothing that stands at the path is
// written through. On Linux the temporary file has no name until the
// commit links it in just before the move, so that even SIGKILL leaves
// nothing behind; elsewhere, or where the file system has no unnamed
// files, a program ended by SIGINT, SIGTERM or SIGHUP removes it first
// (POSIX). Putting the report on the disk before the move is asked for
// (Durability::Flushed): a report is derived data, and one flush per
// report costs a batch several times its work.
#pragma once

#include <string>

#include "platform/file_api.h"

namespace tabrix::platform {

// What stands at an output path.
enum class OutputTarget {
    Absent,       // nothing (or it could not be looked at)
    RegularFile,  // replaced, its permission bits kept
    Link,         // a symbolic link, or on Windows any reparse point: refused
    Directory,    // refused
    Fifo,         // a named pipe: refused
    Device,       // refused
    Socket,       // refused
};

// What a committed report survives.
enum class Durability {
    // Moved over the target once written: every reader meanwhile sees the
    // old file or the whole new one; a power loss soon after may leave the
    // new file empty or the old one in place.
    Renamed,
    // Put on the disk before the move, so that a power loss too leaves the
    // old report or the whole new one.
    Flushed,
};

class ReplacingFile {
public:
    // Looks at what stands at targetPath and, unless it is refused,
    // creates the temporary file. Check Refused() and then IsOpen(); a
    // failure to create leaves its reason in Error().
    explicit ReplacingFile(const char* targetPath);
    // Removes the temporary file unless Commit succeeded.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    OutputTarget Target() const { return m_target; }
    bool Refused() const { return m_target != OutputTarget::Absent && m_target != OutputTarget::RegularFile; }
    bool IsOpen() const { return m_file.IsOpen(); }
    // The temporary file the report is written to.
    File& Output() { return m_file; }

    // Closes the temporary file, first putting it on the disk when
    // durability says so, and moves it over the target. False, with the
    // reason in Error(), when any step fails; the target is then as it was.
    bool Commit(Durability durability = Durability::Renamed);

    // Why the temporary file could not be made, written or moved; ok when
    // nothing failed.
    const Status& Error() const { return m_error.ok() ? m_file.Error() : m_error; }
    // True when the temporary file could not be made in the target's
    // folder: the folder, not the target, refused the report.
    bool FolderRefused() const { return m_folderRefused; }

private:
    bool NameUnnamed();

    std::string m_targetPath;
    std::string m_tempPath;  // empty once committed, or when none was made
    OutputTarget m_target = OutputTarget::Absent;
    File m_file;
    Status m_error;
    bool m_folderRefused = false;
    // Linux: the report is written into a file that gets its name only
    // when it is committed (POSIX backend).
    bool m_unnamed = false;
};

// The folder part of a path, separator included: "" for a bare name.
std::string FolderOf(const std::string& path);

// A fresh name for a temporary file in folder, unlikely to exist already.
std::string TemporaryNameIn(const std::string& folder);

}  // namespace tabrix::platform
