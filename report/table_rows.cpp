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
ThunkRows::ThunkRows(CImageFile& image, bool readHints)
    : m_image(image),
      m_count(image.CountThunks()),
      m_readHints(readHints),
      m_slot(image.ThunkArrayRva()),
      m_iatSlot(image.m_importDescriptor.FirstThunk) {}

// Thunks are 4 bytes wide in PE32 and 8 in PE32+, with the ordinal flag in
// their top bit.
void ThunkRows::Read(int j, ThunkRow& row) {
    m_image.ReadThunk(j);
    uint64_t thunk = m_image.m_thunk;
    row.slot = m_slot;
    row.iatRva = m_iatSlot;
    m_slot += m_image.ThunkSize();
    m_iatSlot += m_image.ThunkSize();
    row.byOrdinal = (thunk & m_image.OrdinalFlag()) != 0;
    row.hint = 0;
    if (row.byOrdinal) {
        row.ordinal = static_cast<uint32_t>(thunk & 0xFFFFu);
        row.name[0] = '\0';
    } else {
        row.ordinal = 0;
        // The hint/name entry lies at the RVA in the low 31 bits (in PE32
        // the whole value, bit 31 being clear): a 2-byte hint, then the
        // name.
        uint32_t entry = static_cast<uint32_t>(thunk & 0x7FFFFFFFu);
        // A 32-bit read at a 2-byte field: only its low half is the hint.
        if (m_readHints) row.hint = m_image.ReadDwordAtRva(entry) & 0xFFFFu;
        m_image.ReadStringAtRva(entry + 2, row.name);
    }
}

}  // namespace tabrix
