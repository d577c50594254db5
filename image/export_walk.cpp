/*
 * Three walks over the export directory's arrays, each holding cursors that start at the arrays'
 * RVAs. Each Next reads one slot by RVA through CImageFile, then moves its cursors by the slot's
 * width: 4 bytes for function and name RVAs, 2 for name ordinals. A walk holds only its index and
 * cursors, so its Next calls yield the slots in table order.
 */
#include "image/export_walk.h"

namespace tabrix {

ExportFunctionWalk::ExportFunctionWalk(const CImageFile& image)
    : m_image(image),
      m_count(image.m_exportDirectory.NumberOfFunctions),
      m_base(image.m_exportDirectory.Base),
      m_cursor(image.m_exportDirectory.AddressOfFunctions),
      m_directoryRva(image.DataDirectories()[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress),
      m_directorySize(image.DataDirectories()[IMAGE_DIRECTORY_ENTRY_EXPORT].Size) {}

ExportFunction ExportFunctionWalk::Next() {
    ExportFunction function;
    // Computed in 64 bits so a Base near 2^32 cannot wrap: Base 1 at index 0 gives ordinal 1.
    function.ordinal = uint64_t{m_base} + m_index;
    function.rva = m_image.ReadDwordAtRva(m_cursor);
    // Subtracted first, so a directory that reaches past 2^32 cannot wrap
    // the test.
    function.forwarded = function.rva - m_directoryRva < m_directorySize;
    if (function.forwarded) m_image.ReadStringAtRva(function.rva, function.forwarder);
    ++m_index;
    m_cursor += 4;
    return function;
}

ExportNameWalk::ExportNameWalk(const CImageFile& image)
    : m_image(image),
      m_count(image.m_exportDirectory.NumberOfNames),
      m_base(image.m_exportDirectory.Base),
      m_nameCursor(image.m_exportDirectory.AddressOfNames),
      m_ordinalCursor(image.m_exportDirectory.AddressOfNameOrdinals) {}

ExportName ExportNameWalk::Next() {
    ExportName name;
    // The name slot holds an RVA, which is read first and then followed to the string.
    m_image.ReadStringAtRva(m_image.ReadDwordAtRva(m_nameCursor), name.name);
    // A 32-bit read at a 2-byte slot: only its low half is the index.
    name.ordinal = uint64_t{m_base} + (m_image.ReadDwordAtRva(m_ordinalCursor) & 0xFFFFu);
    m_nameCursor += 4;
    m_ordinalCursor += 2;
    return name;
}

ExportRowWalk::ExportRowWalk(const CImageFile& image)
    : m_image(image),
      m_count(image.m_exportDirectory.NumberOfFunctions),
      m_functionCursor(image.m_exportDirectory.AddressOfFunctions),
      m_nameCursor(image.m_exportDirectory.AddressOfNames),
      m_ordinalCursor(image.m_exportDirectory.AddressOfNameOrdinals) {}

ExportRow ExportRowWalk::Next() {
    ExportRow row;
    row.functionRva = m_image.ReadDwordAtRva(m_functionCursor);
    uint32_t nameRva = m_image.ReadDwordAtRva(m_nameCursor);
    m_image.ReadStringAtRva(nameRva, row.name);
    // A 32-bit read at a 2-byte slot: only its low half is the ordinal.
    row.ordinal = m_image.ReadDwordAtRva(m_ordinalCursor) & 0xFFFFu;
    m_functionCursor += 4;
    m_nameCursor += 4;
    m_ordinalCursor += 2;
    return row;
}

}  // namespace tabrix
