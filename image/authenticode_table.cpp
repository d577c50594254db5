// The certificate table as Authenticode reads it: located by the
// optional header's Magic, checked for what Windows requires of it (an
// 8-byte aligned offset, inside the file, nothing behind it), and each
// signed-data entry's bytes handed on, bounded by the entry, the table and
// the file. Built with and without OpenSSL.
#include <algorithm>

#include "image/authenticode_image.h"
#include "image/authentihash.h"
#include "image/certificate_table.h"

namespace tabrix {

namespace {
constexpr uint16_t kPkcsSignedData = 0x0002;  // WIN_CERT_TYPE_PKCS_SIGNED_DATA
}  // namespace

void ReadSignatureTable(const CImageFile& image, AuthenticodeReport& report,
                        const std::function<void(uint32_t, std::span<const uint8_t>)>& decode) {
    PeHashLayout layout;
    std::string error;
    if (!ReadPeHashLayout(image, layout, error)) {
        report.tableMarks.push_back(error);
        return;
    }
    const IMAGE_DATA_DIRECTORY& directory = layout.security;
    if (directory.VirtualAddress == 0 || directory.Size == 0) return;
    report.present = true;
    report.tableOffset = directory.VirtualAddress;
    report.tableSize = directory.Size;
    uint64_t fileSize = image.InputSize();
    uint64_t tableEnd = uint64_t{directory.VirtualAddress} + directory.Size;
    if (directory.VirtualAddress % 8 != 0)
        report.tableMarks.push_back("the table's offset is not a multiple of 8, as Windows requires");
    if (tableEnd > fileSize) report.tableMarks.push_back("the table runs past the end of the file");
    // A signer appends the table at the file's end; over the headers it
    // overlays fields the image is read by.
    if (directory.VirtualAddress < layout.sizeOfHeaders)
        report.tableMarks.push_back("the table lies inside the headers (SizeOfHeaders " +
                                    std::to_string(layout.sizeOfHeaders) + ")");
    // Raw data in the table or behind it is not signed: the digest leaves
    // the table out, and the verdict what lies behind it.
    for (size_t i = 0; i < layout.sections.size(); ++i) {
        const PeHashSection& section = layout.sections[i];
        if (section.SizeOfRawData == 0 ||
            uint64_t{section.PointerToRawData} + section.SizeOfRawData <= directory.VirtualAddress ||
            section.PointerToRawData >= fileSize)
            continue;
        report.sectionOverTable = static_cast<uint32_t>(i + 1);
        report.tableMarks.push_back("section " + std::to_string(i + 1) +
                                    "'s raw data reaches into the certificate table or behind it: "
                                    "those bytes are outside every signature");
        break;
    }
    // Where the bytes behind the table begin is the digest's rule.
    FileStretch behind = AuthenticodeCoverageOf(image).behindTable;
    report.appendedOffset = behind.begin;
    report.appendedSize = behind.end - behind.begin;

    CertificateTable table = ReadCertificateTable(image, directory);
    if (table.stop) report.tableMarks.push_back(table.stop);
    for (size_t i = 0; i < table.entries.size(); ++i) {
        const CertificateEntry& entry = table.entries[i];
        if (entry.header.wCertificateType != kPkcsSignedData) continue;
        ++report.signedDataEntries;
        uint32_t entryNumber = static_cast<uint32_t>(i + 1);
        // The entry's bytes behind its header, within the table and the file.
        uint64_t begin = uint64_t{entry.offset} + sizeof(WIN_CERTIFICATE);
        uint64_t end = std::min({uint64_t{entry.offset} + entry.header.dwLength, tableEnd, fileSize});
        if (entry.pastTable)
            report.tableMarks.push_back("entry " + std::to_string(entryNumber) +
                                        "'s dwLength runs past the table; only the bytes inside it are read");
        if (end <= begin) {
            report.tableMarks.push_back("entry " + std::to_string(entryNumber) + " holds no bytes in the file");
            continue;
        }
        if (end - begin > kMaxSignatureBlob) {
            report.tableMarks.push_back("entry " + std::to_string(entryNumber) + " is larger than " +
                                        std::to_string(kMaxSignatureBlob >> 20) + " MiB and is not decoded");
            continue;
        }
        std::vector<uint8_t> blob(static_cast<size_t>(end - begin));
        blob.resize(image.ReadAt(begin, blob.data(), static_cast<uint32_t>(blob.size())));
        decode(entryNumber, blob);
    }
}

}  // namespace tabrix
