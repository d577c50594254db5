// The import directory as the record reads it: its descriptors, counted up
// to the all-zero one and read by index, and each descriptor's thunks,
// counted up to the zero one and read one by one with the name or ordinal
// each imports.
//
// Each walk holds its own cursor: the last record it read whole. A read
// that comes up short leaves the cursor as it was, and the walk answers
// from it, so a table cut by the file's end (or by a file cut short while
// it is read) ends on its last whole record. The directory's Size is not
// consulted, and an RVA no section holds is read at file offset 0, from the
// start of the file.
#pragma once

#include <cstdint>

#include "image/image_file.h"

namespace tabrix {

class ImportDescriptorWalk {
public:
    explicit ImportDescriptorWalk(const CImageFile& image);
    // How many descriptors come before the all-zero one, or before the end
    // of the file; the cursor is left on the last record read.
    int Count();
    // Reads descriptor index into Descriptor(): false when it is the
    // all-zero one. A descriptor that does not arrive whole leaves the last
    // one that did (or the cursor as it was), and the answer is about that.
    bool Read(int index);
    // The cursor: all zero until a record arrives.
    const IMAGE_IMPORT_DESCRIPTOR& Descriptor() const { return m_descriptor; }

private:
    const CImageFile& m_image;
    uint32_t m_offset;
    IMAGE_IMPORT_DESCRIPTOR m_descriptor{};
};

// One thunk of a descriptor: the RVA of its slot, then either the imported
// name or the ordinal.
struct ImportThunk {
    uint32_t slot = 0;
    // The RVA of its import address table slot: FirstThunk + index x the
    // thunk's width, whichever array slot lies in.
    uint32_t iatRva = 0;
    bool byOrdinal = false;             // the thunk's top bit: 31 in PE32, 63 in PE32+
    uint32_t ordinal = 0;               // low 16 bits, when byOrdinal
    uint32_t hint = 0;                  // when not byOrdinal and asked for
    char name[kStringBufferSize] = {};  // when not byOrdinal
};

// The thunks of one descriptor: its OriginalFirstThunk array, or its
// FirstThunk array when OriginalFirstThunk is 0. Thunks are ThunkSize()
// bytes wide, zero-extended.
class ImportThunkWalk {
public:
    // readHints: also read the 2-byte hint before each name (the text
    // report does not show it, and does not pay for it).
    ImportThunkWalk(const CImageFile& image, const IMAGE_IMPORT_DESCRIPTOR& descriptor, bool readHints = false);
    // How many thunks come before the zero one, or before the end of the
    // file; counted when the walk is made.
    int Count() const { return m_count; }
    // The next thunk, from index 0 up, with its slots and what it imports.
    ImportThunk Next();
    // The value of the thunk at index; one that does not arrive whole
    // gives the last value that did (the cursor, which the count leaves on
    // the last value it read). A negative index reads nothing and gives
    // the cursor.
    uint64_t Value(int index);

private:
    const CImageFile& m_image;
    uint32_t m_offset;
    uint32_t m_thunkSize;
    bool m_readHints;
    uint64_t m_value = 0;
    int m_count;
    int m_index = 0;
    // RVAs; they wrap modulo 2^32 on purpose.
    uint32_t m_slot;
    uint32_t m_iatSlot;
};

}  // namespace tabrix
