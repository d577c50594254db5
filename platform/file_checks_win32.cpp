#include "platform/file_checks.h"

#include <windows.h>

#include <cstring>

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

// Windows' devices (NUL, CON) take a report through the replacing write's
// refusal like any other special name.
bool IsStreamTarget(const char*) { return false; }

bool NamesStandardOutput(const std::string&) { return false; }

bool StandardOutputIsTerminal() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool StandardErrorIsTerminal() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// A Windows process without a standard handle gets none from any file it
// opens, so there is nothing to fill.
bool OpenClosedStandardStreams() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    return out == nullptr || out == INVALID_HANDLE_VALUE;
}

Status CheckOutputFolder(const char* path) {
    DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Status::LastError();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Status::FromCode(ERROR_DIRECTORY);
    // Whether the folder takes new files shows only when one is made.
    return Status();
}

void ReportFileSizeLimitAsError() {}

}  // namespace tabrix::platform
