// The export directory, walked one array at a time as the format defines
// it: the AddressOfFunctions array slot by slot, each with its real ordinal
// and, when its RVA lies inside the export directory, the forwarder string
// found there; and the AddressOfNames array name by name, each with the
// real ordinal of the function it names. And walked as the text report has
// always listed it: row i holds the i-th entries of the function, name and
// ordinal arrays side by side. Nothing is kept: each entry is read when
// asked for, so a long table costs no memory.
//
// The walks read by the record's rules (ReadDwordAtRva, ReadStringAtRva):
// a slot no section holds reads as 0, a name there as "". Counts are the
// directory's own; the caller stops at its ceiling.
#pragma once

#include <cstdint>

#include "image/image_file.h"

namespace tabrix {

// One slot of the AddressOfFunctions array.
struct ExportFunction {
    // Base + index, exact: neither wraps at 32 bits.
    uint64_t ordinal = 0;
    uint32_t rva = 0;
    // The RVA lies inside the export directory's range: it names a
    // forwarder ("NTDLL.RtlAllocateHeap"), not code.
    bool forwarded = false;
    char forwarder[kStringBufferSize] = {};  // when forwarded
};

class ExportFunctionWalk {
public:
    explicit ExportFunctionWalk(const CImageFile& image);
    // NumberOfFunctions.
    uint32_t Count() const { return m_count; }
    // The next slot, from index 0 up.
    ExportFunction Next();

private:
    const CImageFile& m_image;
    uint32_t m_count;
    uint32_t m_base;
    uint32_t m_index = 0;
    uint32_t m_cursor;  // an RVA; wraps modulo 2^32 on purpose
    uint32_t m_directoryRva;
    uint32_t m_directorySize;
};

// One entry of the AddressOfNames array.
struct ExportName {
    // Base + the entry of AddressOfNameOrdinals beside the name, exact.
    uint64_t ordinal = 0;
    char name[kStringBufferSize] = {};
};

class ExportNameWalk {
public:
    explicit ExportNameWalk(const CImageFile& image);
    // NumberOfNames.
    uint32_t Count() const { return m_count; }
    // The next name and its ordinal, from index 0 up.
    ExportName Next();

private:
    const CImageFile& m_image;
    uint32_t m_count;
    uint32_t m_base;
    // RVAs; they wrap modulo 2^32 on purpose.
    uint32_t m_nameCursor;
    uint32_t m_ordinalCursor;
};

// Row i of the text's listing: the i-th entries of the function, name and
// ordinal arrays side by side.
struct ExportRow {
    uint32_t functionRva = 0;
    uint32_t ordinal = 0;  // the stored 16-bit value, without Base
    char name[kStringBufferSize] = {};
};

class ExportRowWalk {
public:
    explicit ExportRowWalk(const CImageFile& image);
    // NumberOfFunctions alone counts the rows.
    uint32_t Count() const { return m_count; }
    // The next row, from index 0 up: function RVA, name RVA, name,
    // ordinal, read in that order.
    ExportRow Next();

private:
    const CImageFile& m_image;
    uint32_t m_count;
    // RVAs; they wrap modulo 2^32 on purpose.
    uint32_t m_functionCursor;
    uint32_t m_nameCursor;
    uint32_t m_ordinalCursor;
};

}  // namespace tabrix
