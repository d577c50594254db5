// Win32 backend of the file layer. Paths go to the wide calls (see
// wide_path.h).
#include "platform/file_api.h"

#include <windows.h>

#include "platform/wide_path.h"

namespace tabrix::platform {

namespace {
HANDLE Handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// INVALID_HANDLE_VALUE maps to -1 so it equals kInvalid and IsOpen() needs no Windows types.
intptr_t FromHandle(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(handle);
}

// The reason an open failed, taken right after it.
Status OpenError(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? Status::LastError() : Status(); }
}  // namespace

Status Status::LastError() { return Status(GetLastError()); }

std::string Status::Message() const {
    char text[256];
    // FormatMessageA writes the system's text for m_code into the 256-byte buffer and returns its
    // length, 0 when it has no text.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(m_code), 0, text, sizeof text, nullptr);
    // Drop the line break and full stop the system puts at the end.
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.')) --length;
    // A code the system has no text for gives "system error " and its decimal number.
    if (length == 0) return "system error " + std::to_string(m_code);
    return std::string(text, length);
}

File File::OpenForReading(const char* path) {
    // Others may read but not write while the handle is open; OPEN_EXISTING fails for a missing
    // file.
    HANDLE handle = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    Status error = OpenError(handle);
    return File(FromHandle(handle), true, error);
}

File File::CreateForWriting(const char* path) {
    // CREATE_ALWAYS creates the file or empties an existing one.
    HANDLE handle = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    Status error = OpenError(handle);
    return File(FromHandle(handle), true, error);
}

File File::OpenExistingForWriting(const char* path) {
    // Sharing writes too, so a pipe or device that others already hold open for writing can still
    // be opened; OPEN_EXISTING creates nothing.
    HANDLE handle = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    Status error = OpenError(handle);
    return File(FromHandle(handle), true, error);
}

// Not owned: Close leaves the process's standard output open.
File File::StandardOutput() { return File(FromHandle(GetStdHandle(STD_OUTPUT_HANDLE)), false); }

uint32_t File::Read(void* destination, uint32_t count) {
    DWORD delivered = 0;
    // A single ReadFile call, so fewer than count bytes may arrive; a failed read reports 0.
    if (!IsOpen() || !ReadFile(Handle(m_handle), destination, count, &delivered, nullptr)) return 0;
    return delivered;
}

bool File::Write(const void* data, uint32_t count) {
    if (!IsOpen()) return false;
    const auto* bytes = static_cast<const char*>(data);
    uint32_t done = 0;
    while (done < count) {
        DWORD written = 0;
        // The system's reason is kept in m_error; bytes written before the failure stay written.
        if (!WriteFile(Handle(m_handle), bytes + done, count - done, &written, nullptr)) {
            m_error = Status::LastError();
            return false;
        }
        // A short write is no error by itself: the next call meets the
        // real one (a full disk, say). One that makes no progress at all
        // would loop for ever.
        if (written == 0) {
            m_error = Status::FromCode(ERROR_WRITE_FAULT);
            return false;
        }
        done += written;
    }
    return true;
}

// With no pointer for the high part GetFileSize gives only the low 32 bits of the size.
uint32_t File::Size() { return IsOpen() ? GetFileSize(Handle(m_handle), nullptr) : 0; }

bool File::IsTerminal() const {
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, so a file or pipe counts as no terminal.
    return IsOpen() && GetConsoleMode(Handle(m_handle), &mode) != 0;
}

bool File::Sync() {
    if (!IsOpen()) return false;
    if (FlushFileBuffers(Handle(m_handle))) return true;
    m_error = Status::LastError();
    return false;
}

bool File::Close() {
    bool closed = true;
    if (IsOpen() && m_owned && !CloseHandle(Handle(m_handle))) {
        m_error = Status::LastError();
        closed = false;
    }
    m_handle = kInvalid;
    return closed;
}

std::string CanonicalPath(const char* path) {
    // Asked with no buffer, the call returns the size needed including the terminating null; the
    // second call returns the length without it, e.g. needed 12 and length 11 for an 11-character
    // full path.
    DWORD needed = GetFullPathNameA(path, 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::string full(needed, '\0');
    DWORD length = GetFullPathNameA(path, needed, full.data(), nullptr);
    // A length of needed or more means the full path did not fit the buffer, so the path comes
    // back as given.
    if (length == 0 || length >= needed) return path;
    full.resize(length);
    return full;
}

}  // namespace tabrix::platform
