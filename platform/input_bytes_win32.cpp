// Win32 backend of the input layer: a read-only file mapping. The file is
// opened without sharing for writes, so nobody can cut it short or change
// it while it is mapped.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/input_bytes.h"
#include "platform/wide_path.h"

namespace tabrix::platform {

namespace {
HANDLE Handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
}  // namespace

intptr_t InputBytes::DuplicateStandardInput() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE own = nullptr;
    if (in == nullptr || in == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), in, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return kInvalid;
    return reinterpret_cast<intptr_t>(own);
}

Status InputBytes::Open(const char* path) {
    Close();
    bool standardInput = IsStandardInputName(path);
    HANDLE file = standardInput ? Handle(DuplicateStandardInput())
                                : CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return standardInput ? Status::FromCode(ERROR_INVALID_HANDLE) : Status::LastError();
    m_handle = reinterpret_cast<intptr_t>(file);
    if (!standardInput) m_path = path;
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    m_size = static_cast<uint64_t>(high) << 32 | low;
    // Pipes and devices are read into memory instead.
    if (GetFileType(file) == FILE_TYPE_DISK) {
        m_regular = true;
        m_openedState.size = m_size;
        Map();
    } else {
        HoldStream();
    }
    return Status();
}

bool InputBytes::Map() {
    // An empty file cannot be mapped, and one larger than the address
    // space is read instead.
    if (m_size == 0 || m_size > SIZE_MAX) return false;
    HANDLE mapping = CreateFileMappingA(Handle(m_handle), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping) return false;
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (!view) {
        ::CloseHandle(mapping);
        return false;
    }
    m_mapping = reinterpret_cast<intptr_t>(mapping);
    m_view = static_cast<const uint8_t*>(view);
    m_viewSize = m_size;
    return true;
}

void InputBytes::Unmap() {
    if (m_view) UnmapViewOfFile(m_view);
    if (m_mapping != kInvalid) ::CloseHandle(Handle(m_mapping));
    m_view = nullptr;
    m_viewSize = 0;
    m_mapping = kInvalid;
}

// Nobody may write the file while it is open here (no FILE_SHARE_WRITE),
// nor delete or rename it (no FILE_SHARE_DELETE): it stays as opened.
bool InputBytes::CurrentState(FileState& state) const {
    state = m_openedState;
    return true;
}

void InputBytes::CloseFile() { ::CloseHandle(Handle(m_handle)); }

// No second thread reads here (see side_by_side_win32.cpp).
bool InputBytes::CanReadFileBeside() const { return false; }

size_t InputBytes::ReadFileBeside(uint64_t, void*, size_t) const { return 0; }

// Without sharing for writes the mapped file cannot change, so the copy
// needs no guard.
size_t InputBytes::CopyMapped(uint64_t position, void* destination, size_t count) {
    if (position >= m_viewSize) return 0;
    size_t copied = static_cast<size_t>(std::min<uint64_t>(count, m_viewSize - position));
    std::memcpy(destination, m_view + position, copied);
    return copied;
}

size_t InputBytes::ReadStream(void* destination, size_t count) {
    // ReadFile takes a 32-bit count; the caller asks again for the rest.
    DWORD asked = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
    DWORD got = 0;
    if (ReadFile(Handle(m_handle), destination, asked, &got, nullptr)) return got;
    // The end of a pipe is its end, not a failure.
    DWORD error = GetLastError();
    if (error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF && m_readError.ok()) m_readError = Status::FromCode(error);
    return 0;
}

}  // namespace tabrix::platform
