/*
 * Finds the debug directory through the loader's data directory and reads its
 * IMAGE_DEBUG_DIRECTORY records one at a time from its file offset, up to kMaxDebugEntries of
 * them. For each record, ReadPayload copies at most kMaxDebugPayload bytes of the data it points
 * at, and for a CodeView entry ReadCodeView splits those bytes into an RSDS or NB10 record with
 * its path. The result's stop says why the walk ended early. FormatGuid stands apart and turns an
 * RSDS Guid into text.
 */
#include "image/debug_directory.h"

#include <cstring>

#include "image/address_space.h"

namespace tabrix {

namespace {
// RSDS: signature, 16-byte Guid at 4, Age at 20, path from 24; NB10: signature, Offset at 4,
// Signature at 8, Age at 12, path from 16.
constexpr uint32_t kRsdsFixedSize = 24;  // CvSignature, Guid, Age
constexpr uint32_t kNb10FixedSize = 16;  // CvSignature, Offset, Signature, Age

// Callers check the payload's size first; memcpy reads an unaligned value in the host's byte
// order.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// The path from at to its NUL; without one, to the payload's end.
void ReadPath(const std::vector<uint8_t>& payload, size_t at, CodeViewRecord& record) {
    const char* begin = reinterpret_cast<const char*>(payload.data()) + at;
    // at is a fixed size the caller has checked against the size, so room is 0 or more; with room
    // 0 the path is empty and marked unterminated.
    size_t room = payload.size() - at;
    const void* nul = std::memchr(begin, 0, room);
    record.pathUnterminated = nul == nullptr;
    record.PdbFileName.assign(begin, nul ? static_cast<const char*>(nul) - begin : room);
}

void ReadCodeView(DebugEntry& entry) {
    const std::vector<uint8_t>& payload = entry.payload;
    CodeViewRecord& record = entry.codeView;
    // A payload shorter than the fixed part, or with another signature, leaves kind None and no
    // fields set.
    if (payload.size() >= kRsdsFixedSize && std::memcmp(payload.data(), "RSDS", 4) == 0) {
        record.kind = CodeViewRecord::Kind::Rsds;
        std::memcpy(record.Guid, payload.data() + 4, sizeof record.Guid);
        record.Age = U32At(payload, 20);
        ReadPath(payload, kRsdsFixedSize, record);
    } else if (payload.size() >= kNb10FixedSize && std::memcmp(payload.data(), "NB10", 4) == 0) {
        record.kind = CodeViewRecord::Kind::Nb10;
        record.Offset = U32At(payload, 4);
        record.Signature = U32At(payload, 8);
        record.Age = U32At(payload, 12);
        ReadPath(payload, kNb10FixedSize, record);
    }
}

void ReadPayload(const CImageFile& image, uint64_t fileSize, DebugEntry& entry) {
    const IMAGE_DEBUG_DIRECTORY& directory = entry.directory;
    // A PointerToRawData of 0 means the data is not in the file.
    if (directory.PointerToRawData == 0 || directory.PointerToRawData >= fileSize || directory.SizeOfData == 0)
        return;
    entry.payloadInFile = true;
    // Example: SizeOfData 4000 gives want 1024; got 1024 then still sets payloadCut, since it is
    // compared with SizeOfData, not want.
    uint32_t want = directory.SizeOfData < kMaxDebugPayload ? directory.SizeOfData : kMaxDebugPayload;
    entry.payload.resize(want);
    uint32_t got = image.ReadAt(directory.PointerToRawData, entry.payload.data(), want);
    // The file's end can deliver fewer bytes than want; only those that arrived are kept.
    entry.payload.resize(got);
    entry.payloadCut = got < directory.SizeOfData;
    if (directory.Type == IMAGE_DEBUG_TYPE_CODEVIEW) ReadCodeView(entry);
}
}  // namespace

DebugDirectory ReadDebugDirectory(const CImageFile& image) {
    DebugDirectory result;
    const IMAGE_DATA_DIRECTORY data = LoaderDirectory(image, IMAGE_DIRECTORY_ENTRY_DEBUG);
    if (data.VirtualAddress == 0 || data.Size == 0) return result;
    result.present = true;
    if (!image.FileOffsetOfRva(data.VirtualAddress, result.fileOffset)) return result;
    result.mapped = true;

    uint64_t fileSize = image.InputSize();
    // A trailing partial record is not read: Size 60 gives 2 entries of 28 bytes.
    uint32_t count = data.Size / sizeof(IMAGE_DEBUG_DIRECTORY);
    if (count > kMaxDebugEntries) {
        count = kMaxDebugEntries;
        result.stop = "more entries than the 256 read";
    }
    for (uint32_t i = 0; i < count; ++i) {
        DebugEntry entry;
        // Computed in 64 bits so a file offset near 4 GiB cannot wrap.
        uint64_t at = uint64_t{result.fileOffset} + uint64_t{i} * sizeof(IMAGE_DEBUG_DIRECTORY);
        if (image.ReadAt(at, &entry.directory, sizeof entry.directory) != sizeof entry.directory) {
            result.stop = "the file ends inside the debug directory";
            break;
        }
        // An entry whose payload is absent or empty is still kept, with payloadInFile false.
        ReadPayload(image, fileSize, entry);
        result.entries.push_back(std::move(entry));
    }
    return result;
}

std::string FormatGuid(const uint8_t (&guid)[16]) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Byte order of the text: Data1, Data2 and Data3 little-endian, then
    // Data4 as stored.
    static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        uint8_t byte = guid[kOrder[i]];
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

}  // namespace tabrix
