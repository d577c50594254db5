// The bytes of an input file, opened once and held until closed. A regular
// file is mapped read-only, so that reading it costs no system call, and
// read at the size it had when opened; what cannot be mapped (a pipe, a
// device, standard input from either) is read into memory to its end when
// opened, so that its size is the count of bytes it gave. A library
// caller's bytes in memory are read where they lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace tabrix::platform {

// What tells one state of a file from another: its size, modification
// and change times, and which file it is. Taken at open and again at the
// end of a report.
struct FileState {
    uint64_t size = 0;
    int64_t modified = 0;  // nanoseconds
    int64_t changed = 0;   // nanoseconds
    uint64_t device = 0;
    uint64_t index = 0;
    bool operator==(const FileState&) const = default;
};

// "-", the name that means standard input.
bool IsStandardInputName(const char* path);

class InputBytes {
public:
    InputBytes() = default;
    ~InputBytes() { Close(); }
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;

    // Read only, others may read meanwhile, the file must exist; "-" is
    // standard input. The system's reason when it cannot be opened.
    Status Open(const char* path);
    // Reads size bytes at data, which the caller keeps unchanged until
    // Close: they never change while read, and ReadBeside serves them.
    void OpenMemory(const void* data, size_t size);
    void Close();
    bool IsOpen() const { return m_handle != kInvalid || m_inMemory; }

    // The size the system gave when the file was opened, or the count of
    // bytes a stream gave; 0 when not open.
    uint64_t Size() const { return m_size; }
    // A stream gave more than the memory it may take: only its first
    // Size() bytes are read.
    bool StreamCut() const { return m_streamCut; }

    // Copies up to count bytes from position on; returns how many lie
    // before the end of the input. Never faults: pages that went away
    // under the map (the file was cut short meanwhile) end the copy there.
    size_t Copy(uint64_t position, void* destination, size_t count);

    // Whether ReadBeside serves this input: a regular file, mapped, or
    // bytes in memory.
    bool CanReadBeside() const { return m_inMemory || CanReadFileBeside(); }
    // Reads up to count bytes at position from the file itself, without
    // the map or any state of this object, so that a second thread may
    // read while the first goes on; only within the size the file had when
    // opened. How many arrived: fewer when the file was cut meanwhile,
    // which Changed() then tells.
    size_t ReadBeside(uint64_t position, void* destination, size_t count) const;

    // Why a read of an input that is not mapped failed; ok when none did.
    const Status& ReadError() const { return m_readError; }

    // True when the file is not in the state it was opened in: a copy met
    // pages that went away, or its size, times or identity differ now. A
    // file cut inside the map's last page and grown back reads zeros where
    // the cut was: asking this once a report is done tells whether the
    // report can be trusted. A pipe or a device, whose times move as it is
    // used, is what was read from it and never counts as changed.
    bool Changed();

private:
    static constexpr intptr_t kInvalid = -1;

    // The handle of standard input, of its own so that Close leaves the
    // program's standard input open; kInvalid when there is none.
    static intptr_t DuplicateStandardInput();
    // Reads a stream to its end (or to the memory limit) and takes the
    // count of bytes held as its size.
    void HoldStream();
    bool CanReadFileBeside() const;
    size_t ReadFileBeside(uint64_t position, void* destination, size_t count) const;
    // Copies from the caller's bytes in memory.
    size_t CopyFromMemory(uint64_t position, void* destination, size_t count) const;
    bool Map();    // maps the whole file when the system can
    void Unmap();
    void CloseFile();
    // The state of the open file and of what its path names now; false
    // when the system cannot tell.
    bool CurrentState(FileState& state) const;
    // The file's size now, as the system gives it; m_size when unknown
    // (POSIX, where the map can lose pages).
    uint64_t CurrentSize() const;
    // Copies from the map; on a fault, learns the file's new end.
    size_t CopyMapped(uint64_t position, void* destination, size_t count);
    // Reads on until `end` bytes are held or the input ends.
    void BufferUpTo(uint64_t end);
    size_t ReadStream(void* destination, size_t count);

    intptr_t m_handle = kInvalid;
    intptr_t m_mapping = kInvalid;  // the mapping object, where the system has one
    std::string m_path;
    const uint8_t* m_view = nullptr;
    const uint8_t* m_memory = nullptr;  // the caller's bytes, m_size of them
    bool m_inMemory = false;
    uint64_t m_viewSize = 0;  // bytes of the map still backed by the file
    uint64_t m_size = 0;
    bool m_regular = false;   // read at m_size, and its state compared at the end
    FileState m_openedState;
    bool m_changed = false;  // seen to change: a copy met a cut, or the state differed
    std::vector<uint8_t> m_buffer;  // what was read of an input that is not mapped
    bool m_streamEnded = false;
    bool m_streamCut = false;
    Status m_readError;
};

}  // namespace tabrix::platform
