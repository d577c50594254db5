// Questions the front ends ask about files and standard output before and
// after a report run, so that no report lands on an image and every
// failure can say why.
#pragma once

#include <string>

#include <compare>
#include <cstdint>

#include "platform/status.h"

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

// True when both paths name one existing file (links and other spellings
// included), so a report is never written over the image it describes.
inline bool IsSameFile(const char* first, const char* second) {
    FileId a, b;
    return IdentifyFile(first, a) && IdentifyFile(second, b) && SameFile(a, b);
}

// True when standard output is the file at path itself: a report sent
// there would overwrite the image it describes.
inline bool StandardOutputIs(const char* path) {
    FileId out, file;
    return IdentifyStandardOutput(out) && IdentifyFile(path, file) && SameFile(out, file);
}

// True when standard output (standard error) is a terminal, a console on
// Windows.
bool StandardOutputIsTerminal();
// True when path names a named pipe or a character device (a terminal,
// /dev/null), links followed: a report asked for there is written into it
// rather than put in its place.
bool IsStreamTarget(const char* path);
// True for the names of standard output itself: "/dev/stdout",
// "/dev/fd/1" and "/proc/self/fd/1" (POSIX; none on Windows).
bool NamesStandardOutput(const std::string& path);
bool StandardErrorIsTerminal();

// Opens the null device onto whichever of standard input, output and
// error the program was started without (POSIX), so that no file the
// program opens takes their place. True when standard output was one:
// what is written there then reaches nobody.
bool OpenClosedStandardStreams();

// Whether reports can be created in the folder at path: ok, or why not
// (it does not exist, it is not a folder, it may not be written to).
Status CheckOutputFolder(const char* path);

// A write past the process's file-size limit fails with an error to
// report instead of ending the program by a signal (POSIX).
void ReportFileSizeLimitAsError();

}  // namespace tabrix::platform
