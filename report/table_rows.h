// The rows of the export and import tables as both reports list them: one
// walk each, with the reads made in one order and by one rule, so the text
// and the JSON report show the same entries.
#pragma once

#include <cstdint>

#include "image/image_file.h"

namespace tabrix {

// Row i of the export listing: the i-th entries of the function, name and
// ordinal arrays side by side.
struct ExportRow {
    uint32_t functionRva = 0;
    uint32_t ordinal = 0;  // the stored 16-bit value, without Base
    char name[kStringBufferSize] = {};
};

class ExportRows {
public:
    explicit ExportRows(const CImageFile& image);
    // NumberOfFunctions alone counts the rows.
    uint32_t Count() const { return m_count; }
    // Reads the next row: function RVA, name RVA, name, ordinal, in that
    // order.
    void Next(ExportRow& row);

private:
    const CImageFile& m_image;
    uint32_t m_count;
    // RVAs; they wrap modulo 2^32 on purpose.
    uint32_t m_functionCursor;
    uint32_t m_nameCursor;
    uint32_t m_ordinalCursor;
};

// One thunk of the current import descriptor: the RVA of its slot, then
// either the imported name or the ordinal.
struct ThunkRow {
    uint32_t slot = 0;
    // The RVA of its import address table slot: FirstThunk + index x the
    // thunk's width, whichever array slot lies in.
    uint32_t iatRva = 0;
    bool byOrdinal = false;  // the thunk's top bit: 31 in PE32, 63 in PE32+
    uint32_t ordinal = 0;                   // low 16 bits, when byOrdinal
    uint32_t hint = 0;                      // when not byOrdinal and asked for
    char name[kStringBufferSize] = {};      // when not byOrdinal
};

// The thunks of the descriptor the record holds in m_importDescriptor.
class ThunkRows {
public:
    // readHints: also read the 2-byte hint before each name (the text
    // report does not show it, and does not pay for it).
    explicit ThunkRows(CImageFile& image, bool readHints = false);
    int Count() const { return m_count; }
    // Reads thunk j, j counting up from 0 by one per call.
    void Read(int j, ThunkRow& row);

private:
    CImageFile& m_image;
    int m_count;
    bool m_readHints;
    // RVAs; they wrap modulo 2^32 on purpose.
    uint32_t m_slot;
    uint32_t m_iatSlot;
};

}  // namespace tabrix
