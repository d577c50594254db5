// The export directory as the format defines it, walked one array at a
// time: the AddressOfFunctions array slot by slot, each with its real
// ordinal and, when its RVA lies inside the export directory, the
// forwarder string found there; and the AddressOfNames array name by name,
// each with the real ordinal of the function it names. Nothing is kept:
// each entry is read when asked for, so a long table costs no memory.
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
    // Reads the next slot, from index 0 up.
    void Next(ExportFunction& function);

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
    // Reads the next name and its ordinal, from index 0 up.
    void Next(ExportName& name);

private:
    const CImageFile& m_image;
    uint32_t m_count;
    uint32_t m_base;
    // RVAs; they wrap modulo 2^32 on purpose.
    uint32_t m_nameCursor;
    uint32_t m_ordinalCursor;
};

}  // namespace tabrix
