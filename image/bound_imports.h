// The bound import directory: IMAGE_BOUND_IMPORT_DESCRIPTOR records, each
// followed by its IMAGE_BOUND_FORWARDER_REF records, up to an all-zero
// descriptor. The loader finds it by its RVA, as every directory but the
// certificate table; the names' offsets count from the directory's start.
// Linkers put it in the headers, where an RVA and its file offset agree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/address_space.h"
#include "image/pe_structs.h"

namespace tabrix {

// The most records (descriptors and forwarder references together) read;
// an image binds to a few dozen modules.
constexpr size_t kMaxBoundImportRecords = 4096;

struct BoundForwarderRef {
    IMAGE_BOUND_FORWARDER_REF stored{};
    std::string name;
    bool nameFound = false;  // the name's RVA lies in a section or the headers
};

struct BoundImportDescriptor {
    IMAGE_BOUND_IMPORT_DESCRIPTOR stored{};
    std::string name;
    bool nameFound = false;
    std::vector<BoundForwarderRef> forwarderRefs;
    // Why the references stopped before NumberOfModuleForwarderRefs.
    WalkEnd forwarderRefsEnd = WalkEnd::Complete;
};

struct BoundImports {
    bool present = false;  // the data directory's VirtualAddress is not 0
    std::vector<BoundImportDescriptor> descriptors;
    WalkEnd end = WalkEnd::Complete;
};

// Bounded by the directory's Size (past it only the all-zero descriptor is
// looked for), the file's end and the record cap.
BoundImports ReadBoundImports(const CImageFile& image);

}  // namespace tabrix
