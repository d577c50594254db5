#include "image/certificate_table.h"

#include "image/address_space.h"

namespace tabrix {

CertificateTable ReadCertificateTable(const CImageFile& image) {
    return ReadCertificateTable(image, LoaderDirectory(image, IMAGE_DIRECTORY_ENTRY_SECURITY));
}

CertificateTable ReadCertificateTable(const CImageFile& image, const IMAGE_DATA_DIRECTORY& data) {
    CertificateTable table;
    if (data.VirtualAddress == 0 || data.Size == 0) return table;
    table.present = true;
    table.offset = data.VirtualAddress;
    table.size = data.Size;

    // 64-bit offsets: an entry near 4 GiB cannot wrap back into the file.
    uint64_t end = uint64_t{data.VirtualAddress} + data.Size;
    uint64_t at = data.VirtualAddress;
    while (at + sizeof(WIN_CERTIFICATE) <= end) {
        if (table.entries.size() == kMaxCertificates) {
            table.stop = "more entries than the 64 read";
            break;
        }
        CertificateEntry entry;
        entry.offset = static_cast<uint32_t>(at);
        if (image.ReadAt(at, &entry.header, sizeof entry.header) != sizeof entry.header) {
            table.stop = "the file ends inside the certificate table";
            break;
        }
        entry.pastTable = at + entry.header.dwLength > end;
        table.entries.push_back(entry);
        // A length below the header's own size would not move the walk on.
        if (entry.header.dwLength < sizeof(WIN_CERTIFICATE)) {
            table.stop = "an entry's dwLength is below 8";
            break;
        }
        // The next entry starts on the next 8-byte boundary.
        at += (uint64_t{entry.header.dwLength} + 7) & ~uint64_t{7};
    }
    return table;
}

}  // namespace tabrix
