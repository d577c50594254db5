#include "report/table_rows.h"

namespace tabrix {

ExportRows::ExportRows(const CImageFile& image)
    : m_image(image),
      m_count(image.m_exportDirectory.NumberOfFunctions),
      m_functionCursor(image.m_exportDirectory.AddressOfFunctions),
      m_nameCursor(image.m_exportDirectory.AddressOfNames),
      m_ordinalCursor(image.m_exportDirectory.AddressOfNameOrdinals) {}

void ExportRows::Next(ExportRow& row) {
    row.functionRva = m_image.ReadDwordAtRva(m_functionCursor);
    uint32_t nameRva = m_image.ReadDwordAtRva(m_nameCursor);
    m_image.ReadStringAtRva(nameRva, row.name);
    // A 32-bit read at a 2-byte slot: only its low half is the ordinal.
    row.ordinal = m_image.ReadDwordAtRva(m_ordinalCursor) & 0xFFFFu;
    m_functionCursor += 4;
    m_nameCursor += 4;
    m_ordinalCursor += 2;
}

// The same array CountThunks and ReadThunk walk.
ThunkRows::ThunkRows(CImageFile& image)
    : m_image(image), m_count(image.CountThunks()), m_slot(image.ThunkArrayRva()) {}

// Thunks are 4 bytes wide in PE32 and 8 in PE32+, with the ordinal flag in
// their top bit.
void ThunkRows::Read(int j, ThunkRow& row) {
    m_image.ReadThunk(j);
    uint64_t thunk = m_image.m_thunk;
    row.slot = m_slot;
    m_slot += m_image.ThunkSize();
    row.byOrdinal = (thunk & m_image.OrdinalFlag()) != 0;
    if (row.byOrdinal) {
        row.ordinal = static_cast<uint32_t>(thunk & 0xFFFFu);
        row.name[0] = '\0';
    } else {
        row.ordinal = 0;
        // The name stands behind the entry's 2-byte hint, at the RVA in the
        // low 31 bits (in PE32 the whole value, bit 31 being clear).
        m_image.ReadStringAtRva(static_cast<uint32_t>(thunk & 0x7FFFFFFFu) + 2, row.name);
    }
}

}  // namespace tabrix
