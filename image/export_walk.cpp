#include "image/export_walk.h"

namespace tabrix {

ExportFunctionWalk::ExportFunctionWalk(const CImageFile& image)
    : m_image(image),
      m_count(image.m_exportDirectory.NumberOfFunctions),
      m_base(image.m_exportDirectory.Base),
      m_cursor(image.m_exportDirectory.AddressOfFunctions),
      m_directoryRva(image.DataDirectories()[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress),
      m_directorySize(image.DataDirectories()[IMAGE_DIRECTORY_ENTRY_EXPORT].Size) {}

void ExportFunctionWalk::Next(ExportFunction& function) {
    function.ordinal = uint64_t{m_base} + m_index;
    function.rva = m_image.ReadDwordAtRva(m_cursor);
    // Subtracted first, so a directory that reaches past 2^32 cannot wrap
    // the test.
    function.forwarded = function.rva - m_directoryRva < m_directorySize;
    if (function.forwarded)
        m_image.ReadStringAtRva(function.rva, function.forwarder);
    else
        function.forwarder[0] = '\0';
    ++m_index;
    m_cursor += 4;
}

ExportNameWalk::ExportNameWalk(const CImageFile& image)
    : m_image(image),
      m_count(image.m_exportDirectory.NumberOfNames),
      m_base(image.m_exportDirectory.Base),
      m_nameCursor(image.m_exportDirectory.AddressOfNames),
      m_ordinalCursor(image.m_exportDirectory.AddressOfNameOrdinals) {}

void ExportNameWalk::Next(ExportName& name) {
    m_image.ReadStringAtRva(m_image.ReadDwordAtRva(m_nameCursor), name.name);
    // A 32-bit read at a 2-byte slot: only its low half is the index.
    name.ordinal = uint64_t{m_base} + (m_image.ReadDwordAtRva(m_ordinalCursor) & 0xFFFFu);
    m_nameCursor += 4;
    m_ordinalCursor += 2;
}

}  // namespace tabrix
