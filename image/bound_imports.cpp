/*
 * Reads the bound import directory record by record from the file offset of its RVA, keeping each
 * descriptor with its forwarder references and their module names. One running count covers
 * descriptors and references together against kMaxBoundImportRecords. The first reason to stop
 * (unmapped RVA, file end, directory end or cap) is kept in the result's end, along with
 * everything read before it.
 */
#include "image/bound_imports.h"

namespace tabrix {

namespace {
constexpr uint32_t kRecordSize = sizeof(IMAGE_BOUND_IMPORT_DESCRIPTOR);
static_assert(sizeof(IMAGE_BOUND_FORWARDER_REF) == kRecordSize);

bool IsTerminator(const IMAGE_BOUND_IMPORT_DESCRIPTOR& d) {
    return d.TimeDateStamp == 0 && d.OffsetModuleName == 0 && d.NumberOfModuleForwarderRefs == 0;
}
}  // namespace

BoundImports ReadBoundImports(const CImageFile& image) {
    BoundImports result;
    const IMAGE_DATA_DIRECTORY directory = LoaderDirectory(image, IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT);
    // A directory with a VirtualAddress but Size 0 still counts as present; its walk then accepts
    // only an all-zero first record.
    result.present = directory.VirtualAddress != 0;
    if (!result.present) return result;
    uint32_t fileOffset = 0;
    if (!image.FileOffsetOfRva(directory.VirtualAddress, fileOffset)) {
        result.end = WalkEnd::NotMapped;
        return result;
    }
    const uint64_t start = fileOffset;
    const uint64_t end = start + directory.Size;
    // A name's RVA is the directory's plus its offset, modulo 2^32.
    auto readName = [&](uint16_t offset, std::string& name) {
        uint32_t at = 0;
        if (!image.FileOffsetOfRva(directory.VirtualAddress + offset, at)) return false;
        name = ReadStringAt(image, at);
        return true;
    };
    size_t records = 0;
    for (uint64_t at = start;;) {
        IMAGE_BOUND_IMPORT_DESCRIPTOR stored;
        if (image.ReadAt(at, &stored, kRecordSize) != kRecordSize) {
            result.end = WalkEnd::FileEnd;
            return result;
        }
        // The terminator is checked before the directory's bounds, so one lying just past Size
        // still ends the walk as complete; a descriptor is taken whenever it starts before the
        // end.
        if (IsTerminator(stored)) return result;
        if (at >= end) {
            result.end = WalkEnd::DirectoryEnd;
            return result;
        }
        if (records == kMaxBoundImportRecords) {
            result.end = WalkEnd::Cap;
            return result;
        }
        ++records;
        at += kRecordSize;
        BoundImportDescriptor descriptor;
        descriptor.stored = stored;
        descriptor.nameFound = readName(stored.OffsetModuleName, descriptor.name);
        // Example: with Size 16, a descriptor at 0 that claims two references reads the first at
        // 8, since 8 + 8 does not pass 16, and stops with DirectoryEnd at the second, at 16.
        for (uint16_t i = 0; i < stored.NumberOfModuleForwarderRefs; ++i) {
            // A reference must lie wholly inside the directory.
            BoundForwarderRef ref;
            WalkEnd why = WalkEnd::Complete;
            if (records == kMaxBoundImportRecords)
                why = WalkEnd::Cap;
            else if (at + kRecordSize > end)
                why = WalkEnd::DirectoryEnd;
            else if (image.ReadAt(at, &ref.stored, kRecordSize) != kRecordSize)
                why = WalkEnd::FileEnd;
            if (why != WalkEnd::Complete) {
                descriptor.forwarderRefsEnd = why;
                break;
            }
            ++records;
            at += kRecordSize;
            ref.nameFound = readName(ref.stored.OffsetModuleName, ref.name);
            descriptor.forwarderRefs.push_back(std::move(ref));
        }
        WalkEnd refsEnd = descriptor.forwarderRefsEnd;
        result.descriptors.push_back(std::move(descriptor));
        if (refsEnd != WalkEnd::Complete) {
            // The next descriptor would start inside the missing references.
            result.end = refsEnd;
            return result;
        }
    }
}

}  // namespace tabrix
