/*
 * Reads the PE headers the way an Authenticode verifier does and records, in a PeHashLayout, where
 * the pieces it treats separately lie. The DOS header's e_lfanew leads to the file header and
 * optional header. The optional header's Magic picks PE32 or PE32+, which decides where the
 * security directory entry sits. The function fails only when the file ends before that entry. A
 * section table that the file cuts short still returns true, with sectionsCut set.
 */
#include "image/authenticode_image.h"

#include <cstddef>

namespace tabrix {

namespace {
// Offsets from the "PE\0\0" signature.
constexpr uint64_t kOptionalHeaderAt = 4 + sizeof(IMAGE_FILE_HEADER);
// Each IMAGE_DATA_DIRECTORY is 8 bytes, so entry 4 lies 32 bytes past DataDirectory: 96 + 32 = 128
// in PE32 and 112 + 32 = 144 in PE32+, as the assertion below checks.
constexpr uint64_t kSecurityEntry32 = offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) + 8 * IMAGE_DIRECTORY_ENTRY_SECURITY;
constexpr uint64_t kSecurityEntry64 = offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) + 8 * IMAGE_DIRECTORY_ENTRY_SECURITY;
// Because CheckSum has the same offset in both layouts, the PE32 offset can be used whatever Magic
// says.
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, CheckSum) == offsetof(IMAGE_OPTIONAL_HEADER64, CheckSum));
static_assert(kSecurityEntry32 == 128 && kSecurityEntry64 == 144);
}  // namespace

bool ReadPeHashLayout(const CImageFile& image, PeHashLayout& layout, std::string& error) {
    // e_lfanew is signed in the format; a negative one points nowhere.
    if (image.m_dosHeader.e_lfanew < 0) {
        error = "e_lfanew is negative";
        return false;
    }
    // The cast is lossless because the value was just checked to be non-negative.
    uint64_t signature = static_cast<uint32_t>(image.m_dosHeader.e_lfanew);
    IMAGE_FILE_HEADER fileHeader{};
    IMAGE_OPTIONAL_HEADER64 header64{};  // the larger; the PE32 view is taken from the same bytes
    // A short read of the optional header is accepted if it reaches the end of the PE32 security
    // entry (128 + 8 bytes); the PE32+ entry is checked by its own read below.
    if (image.ReadAt(signature + 4, &fileHeader, sizeof fileHeader) != sizeof fileHeader ||
        image.ReadAt(signature + kOptionalHeaderAt, &header64, sizeof header64) < kSecurityEntry32 + 8) {
        error = "the file ends inside the optional header";
        return false;
    }
    uint64_t optional = signature + kOptionalHeaderAt;
    // Any Magic other than the PE32+ value is read as PE32.
    layout.pe32Plus = header64.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    layout.checkSum = optional + offsetof(IMAGE_OPTIONAL_HEADER32, CheckSum);
    layout.securityDirectory = optional + (layout.pe32Plus ? kSecurityEntry64 : kSecurityEntry32);
    if (image.ReadAt(layout.securityDirectory, &layout.security, sizeof layout.security) != sizeof layout.security) {
        error = "the file ends inside the optional header";
        return false;
    }
    // SizeOfHeaders and the alignments stand at the same offsets in both.
    layout.sizeOfHeaders = header64.SizeOfHeaders;
    layout.sectionAlignment = header64.SectionAlignment;
    layout.fileAlignment = header64.FileAlignment;

    // The section table follows the optional header at its declared SizeOfOptionalHeader, not at
    // sizeof of either struct.
    uint64_t table = optional + fileHeader.SizeOfOptionalHeader;
    layout.sections.reserve(fileHeader.NumberOfSections);
    for (uint32_t i = 0; i < fileHeader.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER section{};
        // The widening keeps the offset from overflowing with up to 65,535 entries of 40 bytes
        // each.
        if (image.ReadAt(table + uint64_t{i} * sizeof section, &section, sizeof section) != sizeof section) {
            layout.sectionsCut = true;
            break;
        }
        layout.sections.push_back({section.PointerToRawData, section.SizeOfRawData});
    }
    return true;
}

}  // namespace tabrix
