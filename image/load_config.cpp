/*
 * Reads an image's load configuration directory into a LoadConfig. Two field tables give each
 * field's name, width and kind for the 32-bit and 64-bit layouts, and LoadConfigFields picks one
 * by pointer size. ReadLoadConfig bounds its read by the structure's own Size, the directory's
 * Size and the file's end, and turns the bytes present into fields. It then reads the SE handler
 * and Control Flow Guard function tables those fields point to through ReadRvaTable. WalkEnd
 * values record where each read stopped.
 */
#include "image/load_config.h"

#include <algorithm>

#include "image/pe_structs.h"

namespace tabrix {

namespace {
// These are short names for the two field kinds used in the tables below.
constexpr FieldKind kAddress = FieldKind::Address;
constexpr FieldKind kCount = FieldKind::Count;

// winnt.h's fields; the code integrity structure's four are named as
// pefile names them, with their structure's name in front.
constexpr StructField kLoadConfig32[] = {
    {"Size", 4, kCount},
    {"TimeDateStamp", 4},
    {"MajorVersion", 2},
    {"MinorVersion", 2},
    {"GlobalFlagsClear", 4},
    {"GlobalFlagsSet", 4},
    {"CriticalSectionDefaultTimeout", 4},
    {"DeCommitFreeBlockThreshold", 4, kCount},
    {"DeCommitTotalFreeThreshold", 4, kCount},
    {"LockPrefixTable", 4, kAddress},
    {"MaximumAllocationSize", 4, kCount},
    {"VirtualMemoryThreshold", 4, kCount},
    {"ProcessHeapFlags", 4},
    {"ProcessAffinityMask", 4},
    {"CSDVersion", 2},
    {"DependentLoadFlags", 2},
    {"EditList", 4, kAddress},
    {"SecurityCookie", 4, kAddress},
    {"SEHandlerTable", 4, kAddress},
    {"SEHandlerCount", 4, kCount},
    {"GuardCFCheckFunctionPointer", 4, kAddress},
    {"GuardCFDispatchFunctionPointer", 4, kAddress},
    {"GuardCFFunctionTable", 4, kAddress},
    {"GuardCFFunctionCount", 4, kCount},
    {"GuardFlags", 4},
    {"CodeIntegrityFlags", 2},
    {"CodeIntegrityCatalog", 2},
    {"CodeIntegrityCatalogOffset", 4},
    {"CodeIntegrityReserved", 4},
    {"GuardAddressTakenIatEntryTable", 4, kAddress},
    {"GuardAddressTakenIatEntryCount", 4, kCount},
    {"GuardLongJumpTargetTable", 4, kAddress},
    {"GuardLongJumpTargetCount", 4, kCount},
    {"DynamicValueRelocTable", 4, kAddress},
    {"CHPEMetadataPointer", 4, kAddress},
    {"GuardRFFailureRoutine", 4, kAddress},
    {"GuardRFFailureRoutineFunctionPointer", 4, kAddress},
    {"DynamicValueRelocTableOffset", 4},
    {"DynamicValueRelocTableSection", 2},
    {"Reserved2", 2},
    {"GuardRFVerifyStackPointerFunctionPointer", 4, kAddress},
    {"HotPatchTableOffset", 4},
    {"Reserved3", 4},
    {"EnclaveConfigurationPointer", 4, kAddress},
    {"VolatileMetadataPointer", 4, kAddress},
    {"GuardEHContinuationTable", 4, kAddress},
    {"GuardEHContinuationCount", 4, kCount},
    {"GuardXFGCheckFunctionPointer", 4, kAddress},
    {"GuardXFGDispatchFunctionPointer", 4, kAddress},
    {"GuardXFGTableDispatchFunctionPointer", 4, kAddress},
    {"CastGuardOsDeterminedFailureMode", 4, kAddress},
    {"GuardMemcpyFunctionPointer", 4, kAddress},
    {"UmaFunctionPointers", 4, kAddress},
};

// The 64-bit layout widens pointer and size fields to 8 bytes. Like winnt.h, it puts
// ProcessAffinityMask before ProcessHeapFlags, unlike the 32-bit layout.
constexpr StructField kLoadConfig64[] = {
    {"Size", 4, kCount},
    {"TimeDateStamp", 4},
    {"MajorVersion", 2},
    {"MinorVersion", 2},
    {"GlobalFlagsClear", 4},
    {"GlobalFlagsSet", 4},
    {"CriticalSectionDefaultTimeout", 4},
    {"DeCommitFreeBlockThreshold", 8, kCount},
    {"DeCommitTotalFreeThreshold", 8, kCount},
    {"LockPrefixTable", 8, kAddress},
    {"MaximumAllocationSize", 8, kCount},
    {"VirtualMemoryThreshold", 8, kCount},
    {"ProcessAffinityMask", 8},
    {"ProcessHeapFlags", 4},
    {"CSDVersion", 2},
    {"DependentLoadFlags", 2},
    {"EditList", 8, kAddress},
    {"SecurityCookie", 8, kAddress},
    {"SEHandlerTable", 8, kAddress},
    {"SEHandlerCount", 8, kCount},
    {"GuardCFCheckFunctionPointer", 8, kAddress},
    {"GuardCFDispatchFunctionPointer", 8, kAddress},
    {"GuardCFFunctionTable", 8, kAddress},
    {"GuardCFFunctionCount", 8, kCount},
    {"GuardFlags", 4},
    {"CodeIntegrityFlags", 2},
    {"CodeIntegrityCatalog", 2},
    {"CodeIntegrityCatalogOffset", 4},
    {"CodeIntegrityReserved", 4},
    {"GuardAddressTakenIatEntryTable", 8, kAddress},
    {"GuardAddressTakenIatEntryCount", 8, kCount},
    {"GuardLongJumpTargetTable", 8, kAddress},
    {"GuardLongJumpTargetCount", 8, kCount},
    {"DynamicValueRelocTable", 8, kAddress},
    {"CHPEMetadataPointer", 8, kAddress},
    {"GuardRFFailureRoutine", 8, kAddress},
    {"GuardRFFailureRoutineFunctionPointer", 8, kAddress},
    {"DynamicValueRelocTableOffset", 4},
    {"DynamicValueRelocTableSection", 2},
    {"Reserved2", 2},
    {"GuardRFVerifyStackPointerFunctionPointer", 8, kAddress},
    {"HotPatchTableOffset", 4},
    {"Reserved3", 4},
    {"EnclaveConfigurationPointer", 8, kAddress},
    {"VolatileMetadataPointer", 8, kAddress},
    {"GuardEHContinuationTable", 8, kAddress},
    {"GuardEHContinuationCount", 8, kCount},
    {"GuardXFGCheckFunctionPointer", 8, kAddress},
    {"GuardXFGDispatchFunctionPointer", 8, kAddress},
    {"GuardXFGTableDispatchFunctionPointer", 8, kAddress},
    {"CastGuardOsDeterminedFailureMode", 8, kAddress},
    {"GuardMemcpyFunctionPointer", 8, kAddress},
    {"UmaFunctionPointers", 8, kAddress},
};

// These fail the build if a field is missing, mis-sized or misordered. Each table's summed widths
// must equal the winnt.h structure's size, and offsets computed from the tables must match at
// several fields, including ones ReadLoadConfig reads.
static_assert(StructSize(kLoadConfig32) == sizeof(IMAGE_LOAD_CONFIG_DIRECTORY32));
static_assert(StructSize(kLoadConfig64) == sizeof(IMAGE_LOAD_CONFIG_DIRECTORY64));
static_assert(FieldOffset(kLoadConfig32, "SEHandlerTable") == offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, SEHandlerTable));
static_assert(FieldOffset(kLoadConfig32, "GuardFlags") == offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, GuardFlags));
static_assert(FieldOffset(kLoadConfig32, "HotPatchTableOffset") ==
              offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, HotPatchTableOffset));
// This checks the 64-bit order of ProcessAffinityMask and ProcessHeapFlags.
static_assert(FieldOffset(kLoadConfig64, "ProcessHeapFlags") == offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, ProcessHeapFlags));
static_assert(FieldOffset(kLoadConfig64, "GuardFlags") == offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, GuardFlags));
static_assert(FieldOffset(kLoadConfig64, "HotPatchTableOffset") ==
              offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, HotPatchTableOffset));

// GuardFlags' top four bits: the bytes of metadata behind each RVA of the
// Control Flow Guard function table.
constexpr uint32_t kGuardCfFunctionTableSizeShift = 28;

// Up to kMaxLoadConfigTableEntries entries of stride bytes from the
// table's virtual address on, each an RVA in its first four bytes.
void ReadRvaTable(const CImageFile& image, uint64_t va, uint64_t count, RvaTable& table) {
    // count is kept as stored even when fewer entries are read. A table with a zero address or
    // count is not listed and reads nothing.
    table.count = count;
    table.listed = va != 0 && count != 0;
    if (!table.listed) return;
    uint32_t rva = 0, offset = 0;
    // The VA becomes an RVA and then a file offset. Failing either step marks the table NotMapped
    // with no entries.
    if (!VaToRva(image, va, rva) || !image.FileOffsetOfRva(rva, offset)) {
        table.end = WalkEnd::NotMapped;
        return;
    }
    // No more than the cap, and no buffer larger than the file's rest.
    uint64_t wanted = std::min(count, kMaxLoadConfigTableEntries);
    uint64_t size = image.InputSize();
    // room fits one entry more than the file's rest holds whole, so a short last read shows as
    // fewer whole entries than wanted. Example: 10 bytes left at stride 4 give room 3 and a
    // 12-byte buffer. Then 10 bytes arrive, making 2 whole entries, and a wanted count of 3 ends
    // at FileEnd. An offset at or past the end gives room 1.
    uint64_t room = size > offset ? (size - offset) / table.stride + 1 : 1;
    std::vector<uint8_t> bytes(std::min(wanted, room) * table.stride);
    uint32_t got = image.ReadAt(offset, bytes.data(), static_cast<uint32_t>(bytes.size()));
    // A partial last entry is dropped. Only the first four bytes of each stride-byte entry are
    // taken as the RVA, and the rest are skipped.
    uint64_t whole = got / table.stride;
    table.rvas.reserve(whole);
    for (uint64_t i = 0; i < whole; ++i)
        table.rvas.push_back(static_cast<uint32_t>(LittleEndianAt(bytes.data() + i * table.stride, 4)));
    // FileEnd takes precedence over Cap when both hold. A table read whole and under the cap keeps
    // its end unchanged.
    if (whole < wanted)
        table.end = WalkEnd::FileEnd;
    else if (wanted < count)
        table.end = WalkEnd::Cap;
}
}  // namespace

// An 8-byte pointer size picks the 64-bit layout; any other picks the 32-bit one.
std::span<const StructField> LoadConfigFields(const CImageFile& image) {
    if (PointerSizeOf(image) == 8) return kLoadConfig64;
    return kLoadConfig32;
}

// Stops at the first step that fails: directory present, RVA mapped, Size readable. Only after all
// three are the fields and the two tables read.
LoadConfig ReadLoadConfig(const CImageFile& image) {
    LoadConfig config;
    const IMAGE_DATA_DIRECTORY directory = LoaderDirectory(image, IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG);
    // Present means a nonzero RVA. The directory's Size is kept for the extent below, even when it
    // is 0.
    config.present = directory.VirtualAddress != 0;
    config.directorySize = directory.Size;
    if (!config.present) return config;
    uint32_t offset = 0;
    if (!image.FileOffsetOfRva(directory.VirtualAddress, offset)) {
        config.directoryEnd = WalkEnd::NotMapped;
        return config;
    }
    std::span<const StructField> layout = LoadConfigFields(image);
    // Nothing past the newest layout is read, whatever the sizes say.
    uint8_t bytes[sizeof(IMAGE_LOAD_CONFIG_DIRECTORY64)] = {};
    // At most the layout's size is read, and for the 32-bit layout that is less than the buffer.
    // The zero fill leaves unread bytes at 0.
    uint32_t got = image.ReadAt(offset, bytes, StructSize(layout));
    // Without the first four bytes there is no Size, and so no fields at all.
    config.sizeRead = got >= 4;
    if (!config.sizeRead) {
        config.directoryEnd = WalkEnd::FileEnd;
        return config;
    }
    config.size = static_cast<uint32_t>(LittleEndianAt(bytes, 4));
    // For a PE32 image whose directory Size equals kLegacyX86LoadConfigSize, the structure's own
    // Size alone sets the extent. Otherwise the smaller of the two does. Example: Size 0x40 with
    // directory Size 0x100 gives extent 0x40.
    config.legacyDirectorySize = PointerSizeOf(image) == 4 && config.directorySize == kLegacyX86LoadConfigSize;
    config.extent = config.legacyDirectorySize ? config.size : std::min(config.size, config.directorySize);
    config.bytesPresent = std::min(config.extent, got);
    // FileEnd is set when fewer bytes arrived than the extent asks for, counted only up to the
    // layout's size. An extent larger than the layout is therefore not itself a stop.
    if (config.bytesPresent < std::min(config.extent, StructSize(layout))) config.directoryEnd = WalkEnd::FileEnd;
    // Example: a directory Size of 0 gives extent 0, bytesPresent 0 and so no fields. The fallback
    // below still yields Size.
    config.fields = ReadFields(layout, bytes, config.bytesPresent);
    // Size itself is shown whatever the extent.
    if (config.fields.empty()) config.fields = ReadFields(layout, bytes, 4);

    // The SE handler table is read only when SEHandlerCount is among the fields read.
    if (HasField(config.fields, "SEHandlerCount")) {
        ReadRvaTable(image, FieldValueOf(config.fields, "SEHandlerTable"), FieldValueOf(config.fields, "SEHandlerCount"),
                     config.seHandlers);
    }
    if (HasField(config.fields, "GuardFlags")) {
        auto flags = static_cast<uint32_t>(FieldValueOf(config.fields, "GuardFlags"));
        // The stride is 4 plus GuardFlags' top four bits. Example: GuardFlags 0x10000500 gives 4 +
        // 1 = 5 bytes per entry, and a top nibble of 0 gives 4.
        config.guardCfFunctions.stride = 4 + (flags >> kGuardCfFunctionTableSizeShift);
        // The table's address is taken as a VA, as for the SE handler table, and ReadRvaTable
        // turns it into an RVA.
        ReadRvaTable(image, FieldValueOf(config.fields, "GuardCFFunctionTable"),
                     FieldValueOf(config.fields, "GuardCFFunctionCount"), config.guardCfFunctions);
    }
    return config;
}

}  // namespace tabrix
