#include "platform/file_checks.h"

#include <windows.h>

#include <cstring>

#include "platform/file_api.h"
#include "platform/wide_path.h"

namespace tabrix::platform {

namespace {
bool Identify(HANDLE handle, FileId& id) {
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || GetFileType(handle) != FILE_TYPE_DISK) return false;
    // The file id query needs no access right, so it also answers for a
    // handle opened for writing only, as a redirected standard output is.
    FILE_ID_INFO idInfo;
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &idInfo, sizeof idInfo)) {
        uint64_t halves[2];
        static_assert(sizeof halves == sizeof idInfo.FileId.Identifier);
        std::memcpy(halves, idInfo.FileId.Identifier, sizeof halves);
        id = {idInfo.VolumeSerialNumber, halves[0], halves[1]};
        return true;
    }
    // Before Windows 8.
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    id = {info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, 0};
    return true;
}
}  // namespace

bool SameFile(const FileId& first, const FileId& second) {
    bool volumeUnknown = first.device == 0 || second.device == 0;
    return (volumeUnknown || first.device == second.device) && first.index == second.index &&
           first.indexHigh == second.indexHigh;
}

bool IdentifyFile(const char* path, FileId& id) {
    HANDLE handle = CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    bool known = Identify(handle, id);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return known;
}

bool IdentifyStandardOutput(FileId& id) { return Identify(GetStdHandle(STD_OUTPUT_HANDLE), id); }

bool StandardOutputIs(const char* path) {
    FileId out, file;
    return IdentifyStandardOutput(out) && IdentifyFile(path, file) && SameFile(out, file);
}

bool StandardOutputIsTerminal() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool FindReadError(const char* path) {
    HANDLE handle = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        RememberError(GetLastError());
        return true;
    }
    // Read through to the end: an I/O error may sit anywhere in the file.
    static char buffer[64 * 1024];
    DWORD error = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
            error = GetLastError();
            break;
        }
        if (got == 0) break;
    }
    CloseHandle(handle);
    if (error != 0 && error != ERROR_HANDLE_EOF && error != ERROR_BROKEN_PIPE) RememberError(error);
    return error != 0 && error != ERROR_HANDLE_EOF && error != ERROR_BROKEN_PIPE;
}

void ReportFileSizeLimitAsError() {}

}  // namespace tabrix::platform
