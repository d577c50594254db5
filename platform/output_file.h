// Writing a report file so that nothing is ever lost: the report goes to a
// new temporary file beside the target, created exclusively, and only a
// complete report is moved over the target in one step. A reader of the
// target sees the old file or the whole new one, never a fragment, and
// nothing that stands at the path is written through.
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

class ReplacingFile {
public:
    // Looks at what stands at targetPath and, unless it is refused,
    // creates the temporary file. Check Refused() and then IsOpen(); a
    // failure to create leaves its reason for LastErrorText.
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

    // Closes the temporary file and moves it over the target. False, with
    // the reason for LastErrorText, when either step fails; the target is
    // then as it was.
    bool Commit();

private:
    std::string m_targetPath;
    std::string m_tempPath;  // empty once committed, or when none was made
    OutputTarget m_target = OutputTarget::Absent;
    File m_file;
};

// The folder part of a path, separator included: "" for a bare name.
std::string FolderOf(const std::string& path);

// A fresh name for a temporary file in folder, unlikely to exist already.
std::string TemporaryNameIn(const std::string& folder);

}  // namespace tabrix::platform
