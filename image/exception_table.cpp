/*
 * ReadExceptionTable takes the entry count and the file offset from the exception data directory.
 * ReadRuntimeFunctions then reads entries by index from that offset into chunks the caller
 * provides, so the table must be read first.
 */
#include "image/exception_table.h"

#include <algorithm>

#include "image/address_space.h"

namespace tabrix {

ExceptionTable ReadExceptionTable(const CImageFile& image) {
    ExceptionTable table;
    table.directory = LoaderDirectory(image, IMAGE_DIRECTORY_ENTRY_EXCEPTION);
    table.layoutRead = image.m_fileHeader.Machine == IMAGE_FILE_MACHINE_AMD64;
    // Example: Size 100 gives 8 entries of 12 bytes and 4 leftover bytes.
    table.count = table.directory.Size / sizeof(IMAGE_RUNTIME_FUNCTION_ENTRY);
    table.leftoverBytes = table.directory.Size % sizeof(IMAGE_RUNTIME_FUNCTION_ENTRY);
    uint32_t offset = 0;
    table.inFile = image.FileOffsetOfRva(table.directory.VirtualAddress, offset);
    table.fileOffset = offset;
    return table;
}

uint32_t ReadRuntimeFunctions(const CImageFile& image, const ExceptionTable& table, uint32_t first,
                              std::span<IMAGE_RUNTIME_FUNCTION_ENTRY> entries) {
    if (!table.inFile || first >= table.count) return 0;
    constexpr uint32_t kEntrySize = sizeof(IMAGE_RUNTIME_FUNCTION_ENTRY);
    // The caller's span is small (a chunk), so the byte count fits.
    uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(entries.size(), table.count - first));
    if (count == 0) return 0;
    uint32_t got = image.ReadAt(table.fileOffset + uint64_t{first} * kEntrySize, entries.data(), count * kEntrySize);
    // An entry cut off by the file's end is dropped by the division.
    return got / kEntrySize;
}

}  // namespace tabrix
