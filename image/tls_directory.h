// The TLS directory (IMAGE_TLS_DIRECTORY32/64) and the callback array it
// points to: the code the loader runs before the entry point.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/address_space.h"
#include "image/struct_fields.h"

namespace tabrix {

// LIEF's cap: a callback array without its terminator ends here.
constexpr size_t kMaxTlsCallbacks = 3000;

struct TlsDirectory {
    bool present = false;  // the data directory's VirtualAddress is not 0
    WalkEnd directoryEnd = WalkEnd::Complete;  // FileEnd or NotMapped: fields are missing
    std::vector<FieldValue> fields;            // the whole fields read
    std::vector<uint64_t> callbacks;           // virtual addresses, before the terminator
    WalkEnd callbacksEnd = WalkEnd::Complete;
};

// The directory's fields in the layout read.
std::span<const StructField> TlsDirectoryFields(const CImageFile& image);

// Reads the directory and at most kMaxTlsCallbacks callbacks, bounded by
// the file's end.
TlsDirectory ReadTlsDirectory(const CImageFile& image);

}  // namespace tabrix
