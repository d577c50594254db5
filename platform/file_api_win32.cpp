// Win32 backend of the file layer.
#include "platform/file_api.h"

#include <windows.h>

namespace tabrix::platform {

namespace {
DWORD g_lastError = 0;

HANDLE Handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

intptr_t FromHandle(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) {
        g_lastError = GetLastError();
        return -1;
    }
    return reinterpret_cast<intptr_t>(handle);
}
}  // namespace

File File::OpenForReading(const char* path) {
    return File(FromHandle(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr)));
}

File File::CreateForWriting(const char* path) {
    return File(FromHandle(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr)));
}

File File::StandardOutput() { return File(FromHandle(GetStdHandle(STD_OUTPUT_HANDLE)), false); }

bool File::SeekTo(int32_t offset) {
    // No high part: a negative offset fails and the position stays.
    if (!IsOpen()) return false;
    return SetFilePointer(Handle(m_handle), offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

uint32_t File::Read(void* destination, uint32_t count) {
    DWORD delivered = 0;
    if (!IsOpen() || !ReadFile(Handle(m_handle), destination, count, &delivered, nullptr)) return 0;
    return delivered;
}

bool File::Write(const void* data, uint32_t count) {
    if (!IsOpen()) return false;
    const auto* bytes = static_cast<const char*>(data);
    uint32_t done = 0;
    while (done < count) {
        DWORD written = 0;
        if (!WriteFile(Handle(m_handle), bytes + done, count - done, &written, nullptr)) {
            g_lastError = GetLastError();
            return false;
        }
        // A short write is no error by itself: the next call meets the
        // real one (a full disk, say). One that makes no progress at all
        // would loop for ever.
        if (written == 0) {
            g_lastError = ERROR_WRITE_FAULT;
            return false;
        }
        done += written;
    }
    return true;
}

uint32_t File::Size() { return IsOpen() ? GetFileSize(Handle(m_handle), nullptr) : 0; }

bool File::Close() {
    bool closed = true;
    if (IsOpen() && m_owned && !CloseHandle(Handle(m_handle))) {
        g_lastError = GetLastError();
        closed = false;
    }
    m_handle = kInvalid;
    return closed;
}

bool IsSameFile(const char* first, const char* second) {
    BY_HANDLE_FILE_INFORMATION a, b;
    auto identify = [](const char* path, BY_HANDLE_FILE_INFORMATION* info) {
        HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        bool ok = GetFileInformationByHandle(h, info) != 0;
        CloseHandle(h);
        return ok;
    };
    if (!identify(first, &a) || !identify(second, &b)) return false;
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

std::string CanonicalPath(const char* path) {
    DWORD needed = GetFullPathNameA(path, 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::string full(needed, '\0');
    DWORD length = GetFullPathNameA(path, needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return path;
    full.resize(length);
    return full;
}

void RememberError(unsigned long code) { g_lastError = static_cast<DWORD>(code); }

const char* LastErrorText() {
    static char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  g_lastError, 0, text, sizeof text, nullptr);
    // Drop the line break the system puts at the end of its messages.
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.'))
        text[--length] = '\0';
    if (length == 0) wsprintfA(text, "system error %lu", g_lastError);
    return text;
}

}  // namespace tabrix::platform
