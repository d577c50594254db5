/*
 * Reads the .NET runtime header from the file offset of its directory's RVA. Once the whole header
 * has arrived, it also reads the metadata root that the header points at, keeping the root's
 * signature and version string. Each failure leaves a message in stop, along with the fields read
 * before it.
 */
#include "image/clr_header.h"

#include <cstring>

#include "image/address_space.h"

namespace tabrix {

namespace {
// The metadata root: Signature, MajorVersion, MinorVersion, Reserved,
// Length, then Length bytes of version string.
constexpr uint32_t kRootFixedSize = 16;
constexpr uint32_t kRootLengthAt = 12;

void ReadMetadataVersion(const CImageFile& image, ClrHeader& clr) {
    const IMAGE_DATA_DIRECTORY& metadata = clr.header.MetaData;
    uint32_t offset = 0;
    // A zero or unmapped metadata RVA leaves metadataRead false and puts no message in stop.
    if (metadata.VirtualAddress == 0 || !image.FileOffsetOfRva(metadata.VirtualAddress, offset)) return;
    uint8_t root[kRootFixedSize];
    if (image.ReadAt(offset, root, sizeof root) != sizeof root) {
        clr.stop = "the file ends inside the metadata root";
        return;
    }
    clr.metadataRead = true;
    uint32_t length;
    std::memcpy(&clr.metadataSignature, root, 4);
    std::memcpy(&length, root + kRootLengthAt, 4);
    // Bounded by Length, by the cap, by the file's end, then by the NUL.
    uint32_t want = length < kMaxMetadataVersion ? length : kMaxMetadataVersion;
    char text[kMaxMetadataVersion];
    // Example: Length 12 holding "v4.0.30319" and two NULs reads 12 bytes and keeps the 10 before
    // the first NUL. With no NUL and a Length above 255, the cap's message replaces a file-end
    // message.
    uint32_t got = image.ReadAt(uint64_t{offset} + kRootFixedSize, text, want);
    if (got < want) clr.stop = "the file ends inside the metadata version string";
    const void* nul = std::memchr(text, 0, got);
    if (!nul && length > kMaxMetadataVersion) clr.stop = "the version string is longer than 255 bytes";
    clr.metadataVersion.assign(text, nul ? static_cast<const char*>(nul) - text : got);
}
}  // namespace

ClrHeader ReadClrHeader(const CImageFile& image) {
    ClrHeader clr;
    const IMAGE_DATA_DIRECTORY data = LoaderDirectory(image, IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR);
    if (data.VirtualAddress == 0 || data.Size == 0) return clr;
    clr.present = true;
    uint32_t offset = 0;
    if (!image.FileOffsetOfRva(data.VirtualAddress, offset)) {
        clr.stop = "the header's RVA lies in no section";
        return clr;
    }
    if (image.ReadAt(offset, &clr.header, sizeof clr.header) != sizeof clr.header) {
        clr.stop = "the file ends inside the header";
        return clr;
    }
    clr.read = true;
    ReadMetadataVersion(image, clr);
    return clr;
}

}  // namespace tabrix
