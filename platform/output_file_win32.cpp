// Win32 backend of the replacing write. Paths arrive in the program's
// 8-bit code page (UTF-8 under the program's manifest) and go to the wide
// calls, which take any name and, where the system allows it, long paths.
#include "platform/output_file.h"

#include <windows.h>

#include "platform/wide_path.h"

namespace tabrix::platform {

namespace {
// Looks at the path itself: a reparse point (a symbolic link, a junction)
// is not followed.
OutputTarget Inspect(const std::wstring& path) {
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return OutputTarget::Absent;
    OutputTarget target = OutputTarget::RegularFile;
    DWORD type = GetFileType(handle);
    BY_HANDLE_FILE_INFORMATION info{};
    if (type == FILE_TYPE_PIPE) {
        target = OutputTarget::Fifo;
    } else if (type != FILE_TYPE_DISK) {
        target = OutputTarget::Device;  // NUL, CON, a serial port
    } else if (GetFileInformationByHandle(handle, &info)) {
        if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            target = OutputTarget::Link;
        else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            target = OutputTarget::Directory;
    }
    CloseHandle(handle);
    return target;
}

constexpr int kNameAttempts = 64;
}  // namespace

ReplacingFile::ReplacingFile(const char* targetPath) : m_targetPath(targetPath) {
    m_target = Inspect(WidePath(targetPath));
    if (Refused()) return;

    std::string folder = FolderOf(m_targetPath);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = TemporaryNameIn(folder);
        // CREATE_NEW: a new file or nothing. DELETE access lets the file be
        // removed while it is still open should anything fail.
        HANDLE handle = CreateFileW(WidePath(name.c_str()).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            m_error = Status::FromCode(error);
            m_folderRefused = true;
            return;
        }
        m_tempPath = name;
        m_file = File(reinterpret_cast<intptr_t>(handle));
        return;
    }
    m_error = Status::FromCode(ERROR_FILE_EXISTS);
    m_folderRefused = true;
}

ReplacingFile::~ReplacingFile() {
    m_file.Close();
    if (!m_tempPath.empty()) DeleteFileW(WidePath(m_tempPath.c_str()).c_str());
}

bool ReplacingFile::Commit(Durability durability) {
    if (!m_file.IsOpen()) return false;
    if (durability == Durability::Flushed && !m_file.Sync()) return false;
    if (!m_file.Close()) return false;
    // Replaces whatever stands at the target by then, a reparse point
    // itself rather than what it points to; a read-only file is refused.
    if (!MoveFileExW(WidePath(m_tempPath.c_str()).c_str(), WidePath(m_targetPath.c_str()).c_str(),
                     MOVEFILE_REPLACE_EXISTING)) {
        m_error = Status::LastError();
        return false;
    }
    m_tempPath.clear();
    return true;
}

}  // namespace tabrix::platform
