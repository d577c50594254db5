/*
 * Finds where the parts an image describes end in the file, and treats the rest of the file as the
 * overlay. The end of the image is the furthest of four ends: SizeOfHeaders, the sections' raw
 * data, the COFF string table and the certificate table. ReadImageOverlay adds the overlay's
 * entropy and its first bytes.
 */
#include "image/image_overlay.h"

#include <algorithm>

#include "image/address_space.h"
#include "image/byte_entropy.h"
#include "image/section_info.h"

namespace tabrix {

namespace {
constexpr uint32_t kStringTableSizeField = 4;  // the dword that counts itself

// With no symbol table pointer, no symbol end counts. The string table's leading dword gives its
// size, and that size includes the dword itself.
uint64_t SymbolsEnd(const CImageFile& image) {
    if (image.m_fileHeader.PointerToSymbolTable == 0) return 0;
    uint64_t stringTable = StringTableOffset(image.m_fileHeader);
    uint32_t size = 0;
    // If the read fails or the size is below 4, the end is the string table's start.
    if (image.ReadAt(stringTable, &size, sizeof size) == sizeof size && size >= kStringTableSizeField)
        return stringTable + size;
    return stringTable;
}
}  // namespace

ImageOverlay LocateImageOverlay(const CImageFile& image) {
    ImageOverlay overlay;
    overlay.fileSize = image.InputSize();
    image.VisitOptionalHeader([&](const auto& optional) { overlay.headersEnd = optional.SizeOfHeaders; });
    for (const IMAGE_SECTION_HEADER& section : image.AllSections().headers) {
        // Sections with no raw data are skipped, so their PointerToRawData never extends the end.
        // The sums are 64-bit, so they cannot wrap.
        if (section.SizeOfRawData == 0) continue;
        overlay.sectionsEnd =
            std::max(overlay.sectionsEnd, uint64_t{section.PointerToRawData} + section.SizeOfRawData);
    }
    overlay.symbolsEnd = SymbolsEnd(image);
    // The certificate table's VirtualAddress is a file offset.
    const IMAGE_DATA_DIRECTORY certificates = LoaderDirectory(image, IMAGE_DIRECTORY_ENTRY_SECURITY);
    if (certificates.Size != 0) overlay.certificatesEnd = uint64_t{certificates.VirtualAddress} + certificates.Size;

    overlay.imageEnd =
        std::max({overlay.headersEnd, overlay.sectionsEnd, overlay.symbolsEnd, overlay.certificatesEnd});
    // The offset is clamped to the file size so the size cannot go below zero. For example, an
    // image end of 0x5000 in a 0x4000-byte file gives offset 0x4000 and size 0.
    overlay.offset = std::min(overlay.imageEnd, overlay.fileSize);
    overlay.size = overlay.fileSize - overlay.offset;
    return overlay;
}

ImageOverlay ReadImageOverlay(const CImageFile& image) {
    ImageOverlay overlay = LocateImageOverlay(image);
    overlay.entropy = MeasureByteEntropy(image, overlay.offset, overlay.size).entropy;
    if (overlay.size != 0) {
        overlay.firstBytes.resize(static_cast<size_t>(std::min<uint64_t>(overlay.size, kOverlayLeadSize)));
        // The buffer is shrunk to what actually arrived.
        overlay.firstBytes.resize(image.ReadAt(overlay.offset, overlay.firstBytes.data(),
                                               static_cast<uint32_t>(overlay.firstBytes.size())));
    }
    return overlay;
}

}  // namespace tabrix
