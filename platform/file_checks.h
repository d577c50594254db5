// Questions the front ends ask about files and standard output before and
// after a report run, so that no report lands on an image and every
// failure can say why.
#pragma once

#include <compare>
#include <cstdint>

namespace tabrix::platform {

// What makes a file itself, whatever path names it: device and inode, or
// on Windows volume serial number and the 128-bit file id.
struct FileId {
    uint64_t device = 0;
    uint64_t index = 0;
    uint64_t indexHigh = 0;
    auto operator<=>(const FileId&) const = default;
};

// True when both ids name one file. A Windows handle that cannot tell its
// volume (Wine's redirected standard handles say 0) matches by file id
// alone: a chance match across volumes would only refuse a report.
bool SameFile(const FileId& first, const FileId& second);

// False when nothing can be looked at under path.
bool IdentifyFile(const char* path, FileId& id);
// False when standard output is not a file on a disk.
bool IdentifyStandardOutput(FileId& id);

// True when standard output is the file at path itself (the same device
// and inode, or on Windows the same volume and file id): a report sent
// there would overwrite the image it describes.
bool StandardOutputIs(const char* path);

// True when standard output is a terminal (a console on Windows).
bool StandardOutputIsTerminal();

// Looks for the system's reason why path cannot be read: it cannot be
// opened, it is a folder, or a read fails. True, with the reason for
// LastErrorText, when there is one; false when the file reads to its end.
bool FindReadError(const char* path);

// A write past the process's file-size limit fails with an error to
// report instead of ending the program by a signal (POSIX).
void ReportFileSizeLimitAsError();

}  // namespace tabrix::platform
