#include "image/delay_imports.h"

#include <cstring>

namespace tabrix {

namespace {
constexpr uint32_t kDescriptorSize = sizeof(IMAGE_DELAYLOAD_DESCRIPTOR);
constexpr uint32_t kRvaBased = 1;
// The import walk's mask: a name's RVA is the thunk's low 31 bits.
constexpr uint32_t kNameRvaMask = 0x7FFFFFFFu;
// Thunks read at a time.
constexpr uint32_t kThunkChunk = 512;

bool IsTerminator(const IMAGE_DELAYLOAD_DESCRIPTOR& d) {
    static const IMAGE_DELAYLOAD_DESCRIPTOR kZero{};
    return std::memcmp(&d, &kZero, sizeof d) == 0;
}

DelayImportDescriptor Describe(const CImageFile& image, const IMAGE_DELAYLOAD_DESCRIPTOR& stored) {
    DelayImportDescriptor d;
    d.stored = stored;
    d.rvaBased = (stored.Attributes & kRvaBased) != 0;
    // The old form's addresses are 32-bit: ImageBase's low half comes off.
    const uint32_t base = d.rvaBased ? 0 : static_cast<uint32_t>(ImageBaseOf(image));
    auto rva = [base](uint32_t field) -> uint32_t { return field == 0 ? 0 : field - base; };
    d.dllName = rva(stored.DllNameRVA);
    d.moduleHandle = rva(stored.ModuleHandleRVA);
    d.importAddressTable = rva(stored.ImportAddressTableRVA);
    d.importNameTable = rva(stored.ImportNameTableRVA);
    d.boundImportAddressTable = rva(stored.BoundImportAddressTableRVA);
    d.unloadInformationTable = rva(stored.UnloadInformationTableRVA);
    char name[kStringBufferSize];
    image.ReadStringAtRva(d.dllName, name);
    d.name = name;
    return d;
}
}  // namespace

DelayImports ReadDelayImports(const CImageFile& image) {
    DelayImports result;
    const IMAGE_DATA_DIRECTORY& directory = image.DataDirectories()[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    result.present = directory.VirtualAddress != 0;
    if (!result.present) return result;
    uint32_t offset = 0;
    if (!image.FileOffsetOfRva(directory.VirtualAddress, offset)) {
        result.end = WalkEnd::NotMapped;
        return result;
    }
    for (uint64_t along = 0;; along += kDescriptorSize) {
        IMAGE_DELAYLOAD_DESCRIPTOR stored;
        if (image.ReadAt(offset + along, &stored, kDescriptorSize) != kDescriptorSize) {
            result.end = WalkEnd::FileEnd;
            return result;
        }
        if (IsTerminator(stored)) return result;
        // A record starting at or past the directory's end is not taken.
        if (along >= directory.Size) {
            result.end = WalkEnd::DirectoryEnd;
            return result;
        }
        if (result.descriptors.size() == kMaxDelayImportDescriptors) {
            result.end = WalkEnd::Cap;
            return result;
        }
        result.descriptors.push_back(Describe(image, stored));
    }
}

DelayImportFunctions ReadDelayImportFunctions(const CImageFile& image, const DelayImportDescriptor& descriptor,
                                              size_t& budget) {
    DelayImportFunctions result;
    if (descriptor.importNameTable == 0) return result;
    uint32_t offset = 0;
    if (!image.FileOffsetOfRva(descriptor.importNameTable, offset)) {
        result.end = WalkEnd::NotMapped;
        return result;
    }
    const uint32_t width = image.ThunkSize();
    const uint64_t ordinalFlag = image.OrdinalFlag();
    const uint32_t base = descriptor.rvaBased ? 0 : static_cast<uint32_t>(ImageBaseOf(image));
    uint8_t chunk[kThunkChunk * 8];
    for (uint64_t along = 0;; along += uint64_t{kThunkChunk} * width) {
        uint32_t got = image.ReadAt(offset + along, chunk, kThunkChunk * width);
        for (uint32_t at = 0; at + width <= got; at += width) {
            uint64_t thunk = LittleEndianAt(chunk + at, width);
            if (thunk == 0) return result;
            if (budget == 0) {
                result.end = WalkEnd::Cap;
                return result;
            }
            --budget;
            DelayImportFunction function;
            function.byOrdinal = (thunk & ordinalFlag) != 0;
            if (function.byOrdinal) {
                function.ordinal = static_cast<uint16_t>(thunk);
            } else {
                // In the old form the thunk is the entry's virtual address.
                uint32_t entry = (static_cast<uint32_t>(thunk) - base) & kNameRvaMask;
                function.hint = static_cast<uint16_t>(image.ReadDwordAtRva(entry));
                char name[kStringBufferSize];
                image.ReadStringAtRva(entry + 2, name);
                function.name = name;
            }
            result.functions.push_back(std::move(function));
        }
        if (got < kThunkChunk * width) {
            result.end = WalkEnd::FileEnd;
            return result;
        }
    }
}

}  // namespace tabrix
