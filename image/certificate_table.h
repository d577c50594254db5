// The certificate table (the security directory): WIN_CERTIFICATE entries
// one behind the other, each starting on an 8-byte boundary. Its
// "VirtualAddress" is a file offset; the table is never mapped.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_file.h"

namespace tabrix {

// Entries read at most; a signed image has one or two.
constexpr uint32_t kMaxCertificates = 64;

struct CertificateEntry {
    uint32_t offset = 0;  // in the file
    WIN_CERTIFICATE header{};
    bool pastTable = false;  // dwLength runs past the table's end
};

struct CertificateTable {
    bool present = false;
    uint32_t offset = 0;  // the directory's VirtualAddress
    uint32_t size = 0;
    std::vector<CertificateEntry> entries;
    const char* stop = nullptr;  // why the walk ended early, or nullptr
};

// The table the security directory of the layout read names.
CertificateTable ReadCertificateTable(const CImageFile& image);
// The table at the file offset and size directory gives.
CertificateTable ReadCertificateTable(const CImageFile& image, const IMAGE_DATA_DIRECTORY& directory);

}  // namespace tabrix
