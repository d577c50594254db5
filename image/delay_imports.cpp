/*
 * Walks the delay-load descriptors from the directory's file offset, one
 * IMAGE_DELAYLOAD_DESCRIPTOR at a time, and Describe turns each into RVAs by the form its
 * Attributes name and reads the module's name. ReadDelayImportFunctions takes one of those
 * descriptors and walks its import name table in chunks of thunks. Each function it reads is
 * charged to a budget the caller passes in and can share across descriptors.
 */
#include "image/delay_imports.h"

#include <cstring>

namespace tabrix {

namespace {
constexpr uint32_t kDescriptorSize = sizeof(IMAGE_DELAYLOAD_DESCRIPTOR);
// Attributes bit 0: set means the address fields hold RVAs.
constexpr uint32_t kRvaBased = 1;
// The import walk's mask: a name's RVA is the thunk's low 31 bits.
constexpr uint32_t kNameRvaMask = 0x7FFFFFFFu;
// Thunks read at a time.
constexpr uint32_t kThunkChunk = 512;

// The descriptor array ends at the first record whose bytes are all zero.
bool IsTerminator(const IMAGE_DELAYLOAD_DESCRIPTOR& d) {
    static const IMAGE_DELAYLOAD_DESCRIPTOR kZero{};
    return std::memcmp(&d, &kZero, sizeof d) == 0;
}

// An address as the descriptor's form has it: an RVA, or in the old form
// a virtual address with ImageBase taken off; false when that leads
// nowhere (no virtual address of the image).
bool AddressRva(const CImageFile& image, bool rvaBased, uint64_t field, uint32_t& rva) {
    // In the RVA form the field is taken as is; whether a section holds it is checked only where
    // it is read.
    if (rvaBased) {
        rva = static_cast<uint32_t>(field);
        return true;
    }
    rva = 0;
    return VaToRva(image, field, rva);
}

// The string at rva, when a section or the headers hold it.
bool ReadStringAtRvaIfMapped(const CImageFile& image, uint32_t rva, std::string& text) {
    uint32_t offset = 0;
    if (!image.FileOffsetOfRva(rva, offset)) return false;
    text = ReadStringAt(image, offset);
    return true;
}

DelayImportDescriptor Describe(const CImageFile& image, const IMAGE_DELAYLOAD_DESCRIPTOR& stored) {
    DelayImportDescriptor d;
    d.stored = stored;
    d.rvaBased = (stored.Attributes & kRvaBased) != 0;
    // A field of 0 counts as leading somewhere and stays 0; a non-zero field VaToRva rejects gives
    // 0 with found false, so the two cases stay apart.
    auto rva = [&](uint32_t field, bool* found = nullptr) -> uint32_t {
        uint32_t value = 0;
        bool leads = field == 0 || AddressRva(image, d.rvaBased, field, value);
        if (found) *found = leads;
        return leads ? value : 0;
    };
    bool nameAddress = false;
    d.dllName = rva(stored.DllNameRVA, &nameAddress);
    d.moduleHandle = rva(stored.ModuleHandleRVA);
    d.importAddressTable = rva(stored.ImportAddressTableRVA);
    d.importNameTable = rva(stored.ImportNameTableRVA, &d.nameTableFound);
    d.boundImportAddressTable = rva(stored.BoundImportAddressTableRVA);
    d.unloadInformationTable = rva(stored.UnloadInformationTableRVA);
    // The DllNameRVA test is needed because a field of 0 passes the lambda with found true;
    // without it a 0 field would read a string at RVA 0.
    d.nameFound = nameAddress && stored.DllNameRVA != 0 && ReadStringAtRvaIfMapped(image, d.dllName, d.name);
    return d;
}
}  // namespace

DelayImports ReadDelayImports(const CImageFile& image) {
    DelayImports result;
    const IMAGE_DATA_DIRECTORY directory = LoaderDirectory(image, IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
    result.present = directory.VirtualAddress != 0;
    if (!result.present) return result;
    uint32_t offset = 0;
    if (!image.FileOffsetOfRva(directory.VirtualAddress, offset)) {
        result.end = WalkEnd::NotMapped;
        return result;
    }
    // The terminator is checked before the directory's Size, so an all-zero record lying past Size
    // still ends the walk as Complete.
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
        // Checked after the terminator, so exactly kMaxDelayImportDescriptors descriptors followed
        // by the all-zero record end Complete.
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
    // An import name table of 0 is either a stored 0, which gives no functions and Complete, or an
    // old-form address VaToRva rejected, which gives NotMapped.
    if (descriptor.importNameTable == 0) {
        if (!descriptor.nameTableFound) result.end = WalkEnd::NotMapped;
        return result;
    }
    uint32_t offset = 0;
    if (!image.FileOffsetOfRva(descriptor.importNameTable, offset)) {
        result.end = WalkEnd::NotMapped;
        return result;
    }
    const uint32_t width = image.ThunkSize();
    const uint64_t ordinalFlag = image.OrdinalFlag();
    // Sized for 8-byte thunks, so it holds a chunk of either width: 4096 bytes.
    uint8_t chunk[kThunkChunk * 8];
    for (uint64_t along = 0;; along += uint64_t{kThunkChunk} * width) {
        uint32_t got = image.ReadAt(offset + along, chunk, kThunkChunk * width);
        // A thunk cut short by the file's end is not taken; the short read then ends the walk as
        // FileEnd.
        for (uint32_t at = 0; at + width <= got; at += width) {
            uint64_t thunk = LittleEndianAt(chunk + at, width);
            if (thunk == 0) return result;
            // The budget is tested after the zero thunk, so a table that ends just as the budget
            // reaches 0 still ends Complete.
            if (budget == 0) {
                result.end = WalkEnd::Cap;
                return result;
            }
            --budget;
            DelayImportFunction function;
            function.thunk = thunk;
            function.byOrdinal = (thunk & ordinalFlag) != 0;
            if (function.byOrdinal) {
                // An ordinal import keeps only the thunk's low 16 bits.
                function.ordinal = static_cast<uint16_t>(thunk);
            } else {
                // In the old form the thunk is the entry's virtual address;
                // in the RVA form its low 31 bits are the entry's RVA.
                uint32_t entry = 0;
                uint32_t entryOffset = 0;
                function.found = descriptor.rvaBased ? (entry = static_cast<uint32_t>(thunk) & kNameRvaMask, true)
                                                     : VaToRva(image, thunk, entry);
                function.rva = entry;
                function.found = function.found && image.FileOffsetOfRva(entry, entryOffset);
                if (function.found) {
                    uint8_t hint[2] = {};
                    // The hint stays 0 where fewer than 2 bytes arrive.
                    image.ReadAt(entryOffset, hint, sizeof hint);
                    function.hint = static_cast<uint16_t>(hint[0] | hint[1] << 8);
                    // The name starts 2 bytes past the hint's RVA; rva keeps the hint's RVA even
                    // when the name cannot be read.
                    function.found = ReadStringAtRvaIfMapped(image, entry + 2, function.name);
                }
            }
            result.functions.push_back(std::move(function));
        }
        // A short chunk means the file ended before a zero thunk.
        if (got < kThunkChunk * width) {
            result.end = WalkEnd::FileEnd;
            return result;
        }
    }
}

}  // namespace tabrix
