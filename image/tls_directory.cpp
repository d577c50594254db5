/*
 * Reads the TLS directory that the loader's data directory points to. It maps the directory's RVA
 * to a file offset, reads as many bytes of the 32- or 64-bit layout as the file holds, and keeps
 * only the fields that lie wholly inside them. A nonzero AddressOfCallBacks is then followed from
 * its virtual address to a file offset. Pointer-width entries are read from there until a zero
 * entry, the cap or the file's end. directoryEnd and callbacksEnd record why each walk stopped.
 */
#include "image/tls_directory.h"

#include "image/pe_structs.h"

namespace tabrix {

namespace {
constexpr FieldKind kAddress = FieldKind::Address;
constexpr FieldKind kCount = FieldKind::Count;

constexpr StructField kTls32[] = {
    {"StartAddressOfRawData", 4, kAddress}, {"EndAddressOfRawData", 4, kAddress}, {"AddressOfIndex", 4, kAddress},
    {"AddressOfCallBacks", 4, kAddress},    {"SizeOfZeroFill", 4, kCount},           {"Characteristics", 4},
};
// Only the four addresses widen to 8 bytes, so SizeOfZeroFill lands at 4 x 8 = 32, which the
// asserts below hold against winnt.h.
constexpr StructField kTls64[] = {
    {"StartAddressOfRawData", 8, kAddress}, {"EndAddressOfRawData", 8, kAddress}, {"AddressOfIndex", 8, kAddress},
    {"AddressOfCallBacks", 8, kAddress},    {"SizeOfZeroFill", 4, kCount},           {"Characteristics", 4},
};
static_assert(StructSize(kTls32) == sizeof(IMAGE_TLS_DIRECTORY32));
static_assert(StructSize(kTls64) == sizeof(IMAGE_TLS_DIRECTORY64));
static_assert(FieldOffset(kTls64, "SizeOfZeroFill") == offsetof(IMAGE_TLS_DIRECTORY64, SizeOfZeroFill));

void ReadCallbacks(const CImageFile& image, uint64_t arrayVa, TlsDirectory& tls) {
    uint32_t rva = 0, offset = 0;
    if (!VaToRva(image, arrayVa, rva) || !image.FileOffsetOfRva(rva, offset)) {
        tls.callbacksEnd = WalkEnd::NotMapped;
        return;
    }
    const uint32_t width = PointerSizeOf(image);
    // One read of the cap and its terminator; the file's end shortens it.
    std::vector<uint8_t> bytes((kMaxTlsCallbacks + 1) * width);
    uint32_t got = image.ReadAt(offset, bytes.data(), static_cast<uint32_t>(bytes.size()));
    // A trailing part of an entry that the file cuts off is not read as a callback.
    for (uint32_t at = 0; at + width <= got; at += width) {
        uint64_t callback = LittleEndianAt(bytes.data() + at, width);
        // A zero entry ends the array and leaves callbacksEnd as Complete.
        if (callback == 0) return;
        // The cap is checked before the push: 3000 callbacks followed by a 0 end as Complete, and
        // only a 3001st nonzero entry gives Cap.
        if (tls.callbacks.size() == kMaxTlsCallbacks) {
            tls.callbacksEnd = WalkEnd::Cap;
            return;
        }
        tls.callbacks.push_back(callback);
    }
    // Reached only when the read came up short before a terminator.
    tls.callbacksEnd = WalkEnd::FileEnd;
}
}  // namespace

std::span<const StructField> TlsDirectoryFields(const CImageFile& image) {
    if (PointerSizeOf(image) == 8) return kTls64;
    return kTls32;
}

TlsDirectory ReadTlsDirectory(const CImageFile& image) {
    TlsDirectory tls;
    const IMAGE_DATA_DIRECTORY directory = LoaderDirectory(image, IMAGE_DIRECTORY_ENTRY_TLS);
    tls.present = directory.VirtualAddress != 0;
    if (!tls.present) return tls;
    uint32_t offset = 0;
    if (!image.FileOffsetOfRva(directory.VirtualAddress, offset)) {
        tls.directoryEnd = WalkEnd::NotMapped;
        return tls;
    }
    std::span<const StructField> layout = TlsDirectoryFields(image);
    // Sized and zeroed for the larger layout; only the first got bytes are parsed.
    uint8_t bytes[sizeof(IMAGE_TLS_DIRECTORY64)] = {};
    uint32_t got = image.ReadAt(offset, bytes, StructSize(layout));
    tls.fields = ReadFields(layout, bytes, got);
    if (got < StructSize(layout)) tls.directoryEnd = WalkEnd::FileEnd;
    // A directory cut before AddressOfCallBacks has no callback array to follow.
    if (!HasField(tls.fields, "AddressOfCallBacks")) return tls;
    uint64_t callbacks = FieldValueOf(tls.fields, "AddressOfCallBacks");
    if (callbacks != 0) ReadCallbacks(image, callbacks, tls);
    return tls;
}

}  // namespace tabrix
