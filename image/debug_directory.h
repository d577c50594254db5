// The debug directory: its IMAGE_DEBUG_DIRECTORY entries and, for each,
// the first bytes of its payload, with a CodeView record (RSDS or NB10)
// taken apart. Plain values, bounded: the walk stops at a cap on entries,
// at the directory's end and at the file's end, and says which.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_file.h"

namespace tabrix {

// Entries read at most: Size / 28 of a hostile directory can be huge.
constexpr uint32_t kMaxDebugEntries = 256;
// Payload bytes kept per entry: enough for a CodeView record with a long
// path and for the small fixed records (VC_FEATURE, REPRO, POGO's lead).
constexpr uint32_t kMaxDebugPayload = 1024;

struct CodeViewRecord {
    enum class Kind { None, Rsds, Nb10 };
    Kind kind = Kind::None;
    uint8_t Guid[16] = {};      // RSDS, as stored
    uint32_t Offset = 0;        // NB10
    uint32_t Signature = 0;     // NB10
    uint32_t Age = 0;
    std::string PdbFileName;    // up to its NUL or the payload's end
    bool pathUnterminated = false;
};

struct DebugEntry {
    IMAGE_DEBUG_DIRECTORY directory{};
    // False when PointerToRawData is 0 or lies at or past the file's end.
    bool payloadInFile = false;
    // The first bytes of the payload: SizeOfData of them, fewer at the
    // file's end or the cap.
    std::vector<uint8_t> payload;
    bool payloadCut = false;  // fewer than SizeOfData
    CodeViewRecord codeView;
};

struct DebugDirectory {
    bool present = false;  // the data directory names one
    bool mapped = false;   // its RVA lies in a section or the headers
    uint32_t fileOffset = 0;
    std::vector<DebugEntry> entries;
    const char* stop = nullptr;  // why the walk ended early, or nullptr
};

DebugDirectory ReadDebugDirectory(const CImageFile& image);

// The GUID as Windows writes it: 8-4-4-4-12 upper-case hex, the first
// three groups read little-endian.
std::string FormatGuid(const uint8_t (&guid)[16]);

}  // namespace tabrix
