// Where the parts of an image that Authenticode treats apart lie, read
// from the file as a verifier reads them: by the optional header's Magic
// (PE32 or PE32+), whichever layout the report shows, and the section
// table's every entry (NumberOfSections, up to 65,535).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "image/authenticode.h"
#include "image/image_file.h"

namespace tabrix {

struct PeHashSection {
    uint32_t PointerToRawData = 0;
    uint32_t SizeOfRawData = 0;
};

struct PeHashLayout {
    bool pe32Plus = false;
    uint64_t checkSum = 0;           // file offset of CheckSum
    uint64_t securityDirectory = 0;  // file offset of the security directory entry
    IMAGE_DATA_DIRECTORY security{};  // its value
    uint32_t sizeOfHeaders = 0;
    uint32_t sectionAlignment = 0;
    uint32_t fileAlignment = 0;
    std::vector<PeHashSection> sections;  // in table order
    bool sectionsCut = false;             // the file ends inside the section table
};

// False with the reason when the file ends before the security directory
// entry.
bool ReadPeHashLayout(const CImageFile& image, PeHashLayout& layout, std::string& error);

// Fills report's table fields and marks, and calls decode with each
// WIN_CERT_TYPE_PKCS_SIGNED_DATA entry's number (from 1) and bytes.
void ReadSignatureTable(const CImageFile& image, AuthenticodeReport& report,
                        const std::function<void(uint32_t, std::span<const uint8_t>)>& decode);

}  // namespace tabrix
