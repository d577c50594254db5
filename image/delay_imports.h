// The delay-load import directory: IMAGE_DELAYLOAD_DESCRIPTOR records up
// to the all-zero one, and each one's functions, read from its import
// name table by the import walk's rules: thunks as wide as the layout's,
// the ordinal flag in their top bit, a zero thunk ending the array, the
// name behind the 2-byte hint.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/address_space.h"
#include "image/pe_structs.h"

namespace tabrix {

// The most descriptors read, and the most functions over all of them.
constexpr size_t kMaxDelayImportDescriptors = 4096;
constexpr size_t kMaxDelayImportFunctions = 1u << 16;

struct DelayImportDescriptor {
    IMAGE_DELAYLOAD_DESCRIPTOR stored{};
    // Attributes bit 0 clear: the old form, whose address fields hold
    // virtual addresses, and so do its name table's entries; the RVAs
    // below have ImageBase taken off. A field of 0 stays 0, and so does one
    // that is no virtual address of the image (below ImageBase, or 4 GiB
    // or more above it): it leads nowhere.
    bool rvaBased = true;
    uint32_t dllName = 0;
    uint32_t moduleHandle = 0;
    uint32_t importAddressTable = 0;
    uint32_t importNameTable = 0;
    uint32_t boundImportAddressTable = 0;
    uint32_t unloadInformationTable = 0;
    std::string name;  // the module's name, at most 255 bytes
    bool nameFound = false;  // DllNameRVA led to a section or the headers
    bool nameTableFound = true;  // ImportNameTableRVA is 0 or an address of the image
};

struct DelayImports {
    bool present = false;  // the data directory's VirtualAddress is not 0
    std::vector<DelayImportDescriptor> descriptors;
    WalkEnd end = WalkEnd::Complete;
};

struct DelayImportFunction {
    bool byOrdinal = false;
    uint16_t ordinal = 0;  // when byOrdinal
    uint16_t hint = 0;     // when by name
    std::string name;
    uint64_t thunk = 0;    // the entry as stored
    // When by name: false where the entry leads nowhere (no virtual address
    // of the image in the old form, an RVA in no section nor the headers).
    bool found = true;
    uint32_t rva = 0;      // the hint's RVA, as the entry was read
};

struct DelayImportFunctions {
    std::vector<DelayImportFunction> functions;
    WalkEnd end = WalkEnd::Complete;
};

// The descriptors, bounded by the directory's Size (past it only the
// all-zero record is looked for), the file's end and the cap.
DelayImports ReadDelayImports(const CImageFile& image);

// The functions of one descriptor's import name table, at most budget of
// them; budget is lowered by the number read.
DelayImportFunctions ReadDelayImportFunctions(const CImageFile& image, const DelayImportDescriptor& descriptor,
                                              size_t& budget);

}  // namespace tabrix
