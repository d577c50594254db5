#include "image/load_config.h"

#include <algorithm>

#include "image/pe_structs.h"

namespace tabrix {

namespace {
// winnt.h's fields; the code integrity structure's four are named as
// pefile names them, with their structure's name in front.
constexpr StructField kLoadConfig32[] = {
    {"Size", 4},
    {"TimeDateStamp", 4},
    {"MajorVersion", 2},
    {"MinorVersion", 2},
    {"GlobalFlagsClear", 4},
    {"GlobalFlagsSet", 4},
    {"CriticalSectionDefaultTimeout", 4},
    {"DeCommitFreeBlockThreshold", 4},
    {"DeCommitTotalFreeThreshold", 4},
    {"LockPrefixTable", 4, true},
    {"MaximumAllocationSize", 4},
    {"VirtualMemoryThreshold", 4},
    {"ProcessHeapFlags", 4},
    {"ProcessAffinityMask", 4},
    {"CSDVersion", 2},
    {"DependentLoadFlags", 2},
    {"EditList", 4, true},
    {"SecurityCookie", 4, true},
    {"SEHandlerTable", 4, true},
    {"SEHandlerCount", 4},
    {"GuardCFCheckFunctionPointer", 4, true},
    {"GuardCFDispatchFunctionPointer", 4, true},
    {"GuardCFFunctionTable", 4, true},
    {"GuardCFFunctionCount", 4},
    {"GuardFlags", 4},
    {"CodeIntegrityFlags", 2},
    {"CodeIntegrityCatalog", 2},
    {"CodeIntegrityCatalogOffset", 4},
    {"CodeIntegrityReserved", 4},
    {"GuardAddressTakenIatEntryTable", 4, true},
    {"GuardAddressTakenIatEntryCount", 4},
    {"GuardLongJumpTargetTable", 4, true},
    {"GuardLongJumpTargetCount", 4},
    {"DynamicValueRelocTable", 4, true},
    {"CHPEMetadataPointer", 4, true},
    {"GuardRFFailureRoutine", 4, true},
    {"GuardRFFailureRoutineFunctionPointer", 4, true},
    {"DynamicValueRelocTableOffset", 4},
    {"DynamicValueRelocTableSection", 2},
    {"Reserved2", 2},
    {"GuardRFVerifyStackPointerFunctionPointer", 4, true},
    {"HotPatchTableOffset", 4},
    {"Reserved3", 4},
    {"EnclaveConfigurationPointer", 4, true},
    {"VolatileMetadataPointer", 4, true},
    {"GuardEHContinuationTable", 4, true},
    {"GuardEHContinuationCount", 4},
    {"GuardXFGCheckFunctionPointer", 4, true},
    {"GuardXFGDispatchFunctionPointer", 4, true},
    {"GuardXFGTableDispatchFunctionPointer", 4, true},
    {"CastGuardOsDeterminedFailureMode", 4, true},
    {"GuardMemcpyFunctionPointer", 4, true},
    {"UmaFunctionPointers", 4, true},
};

constexpr StructField kLoadConfig64[] = {
    {"Size", 4},
    {"TimeDateStamp", 4},
    {"MajorVersion", 2},
    {"MinorVersion", 2},
    {"GlobalFlagsClear", 4},
    {"GlobalFlagsSet", 4},
    {"CriticalSectionDefaultTimeout", 4},
    {"DeCommitFreeBlockThreshold", 8},
    {"DeCommitTotalFreeThreshold", 8},
    {"LockPrefixTable", 8, true},
    {"MaximumAllocationSize", 8},
    {"VirtualMemoryThreshold", 8},
    {"ProcessAffinityMask", 8},
    {"ProcessHeapFlags", 4},
    {"CSDVersion", 2},
    {"DependentLoadFlags", 2},
    {"EditList", 8, true},
    {"SecurityCookie", 8, true},
    {"SEHandlerTable", 8, true},
    {"SEHandlerCount", 8},
    {"GuardCFCheckFunctionPointer", 8, true},
    {"GuardCFDispatchFunctionPointer", 8, true},
    {"GuardCFFunctionTable", 8, true},
    {"GuardCFFunctionCount", 8},
    {"GuardFlags", 4},
    {"CodeIntegrityFlags", 2},
    {"CodeIntegrityCatalog", 2},
    {"CodeIntegrityCatalogOffset", 4},
    {"CodeIntegrityReserved", 4},
    {"GuardAddressTakenIatEntryTable", 8, true},
    {"GuardAddressTakenIatEntryCount", 8},
    {"GuardLongJumpTargetTable", 8, true},
    {"GuardLongJumpTargetCount", 8},
    {"DynamicValueRelocTable", 8, true},
    {"CHPEMetadataPointer", 8, true},
    {"GuardRFFailureRoutine", 8, true},
    {"GuardRFFailureRoutineFunctionPointer", 8, true},
    {"DynamicValueRelocTableOffset", 4},
    {"DynamicValueRelocTableSection", 2},
    {"Reserved2", 2},
    {"GuardRFVerifyStackPointerFunctionPointer", 8, true},
    {"HotPatchTableOffset", 4},
    {"Reserved3", 4},
    {"EnclaveConfigurationPointer", 8, true},
    {"VolatileMetadataPointer", 8, true},
    {"GuardEHContinuationTable", 8, true},
    {"GuardEHContinuationCount", 8},
    {"GuardXFGCheckFunctionPointer", 8, true},
    {"GuardXFGDispatchFunctionPointer", 8, true},
    {"GuardXFGTableDispatchFunctionPointer", 8, true},
    {"CastGuardOsDeterminedFailureMode", 8, true},
    {"GuardMemcpyFunctionPointer", 8, true},
    {"UmaFunctionPointers", 8, true},
};

static_assert(StructSize(kLoadConfig32) == sizeof(IMAGE_LOAD_CONFIG_DIRECTORY32));
static_assert(StructSize(kLoadConfig64) == sizeof(IMAGE_LOAD_CONFIG_DIRECTORY64));
static_assert(FieldOffset(kLoadConfig32, "SEHandlerTable") == offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, SEHandlerTable));
static_assert(FieldOffset(kLoadConfig32, "GuardFlags") == offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, GuardFlags));
static_assert(FieldOffset(kLoadConfig32, "HotPatchTableOffset") ==
              offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, HotPatchTableOffset));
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
    table.count = count;
    table.listed = va != 0 && count != 0;
    if (!table.listed) return;
    uint32_t rva = 0, offset = 0;
    if (!VaToRva(image, va, rva) || !image.FileOffsetOfRva(rva, offset)) {
        table.end = WalkEnd::NotMapped;
        return;
    }
    // No more than the cap, and no buffer larger than the file's rest.
    uint64_t wanted = std::min(count, kMaxLoadConfigTableEntries);
    uint64_t size = image.InputSize();
    uint64_t room = size > offset ? (size - offset) / table.stride + 1 : 1;
    std::vector<uint8_t> bytes(std::min(wanted, room) * table.stride);
    uint32_t got = image.ReadAt(offset, bytes.data(), static_cast<uint32_t>(bytes.size()));
    uint64_t whole = got / table.stride;
    table.rvas.reserve(whole);
    for (uint64_t i = 0; i < whole; ++i)
        table.rvas.push_back(static_cast<uint32_t>(LittleEndianAt(bytes.data() + i * table.stride, 4)));
    if (whole < wanted)
        table.end = WalkEnd::FileEnd;
    else if (wanted < count)
        table.end = WalkEnd::Cap;
}
}  // namespace

std::span<const StructField> LoadConfigFields(const CImageFile& image) {
    if (PointerSizeOf(image) == 8) return kLoadConfig64;
    return kLoadConfig32;
}

LoadConfig ReadLoadConfig(const CImageFile& image) {
    LoadConfig config;
    const IMAGE_DATA_DIRECTORY& directory = image.DataDirectories()[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG];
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
    uint32_t got = image.ReadAt(offset, bytes, StructSize(layout));
    config.sizeRead = got >= 4;
    if (!config.sizeRead) {
        config.directoryEnd = WalkEnd::FileEnd;
        return config;
    }
    config.size = static_cast<uint32_t>(LittleEndianAt(bytes, 4));
    config.legacyDirectorySize = PointerSizeOf(image) == 4 && config.directorySize == kLegacyX86LoadConfigSize;
    config.extent = config.legacyDirectorySize ? config.size : std::min(config.size, config.directorySize);
    config.bytesPresent = std::min(config.extent, got);
    if (config.bytesPresent < std::min(config.extent, StructSize(layout))) config.directoryEnd = WalkEnd::FileEnd;
    config.fields = ReadFields(layout, bytes, config.bytesPresent);
    // Size itself is shown whatever the extent.
    if (config.fields.empty()) config.fields = ReadFields(layout, bytes, 4);

    if (HasField(config.fields, "SEHandlerCount")) {
        ReadRvaTable(image, FieldValueOf(config.fields, "SEHandlerTable"), FieldValueOf(config.fields, "SEHandlerCount"),
                     config.seHandlers);
    }
    if (HasField(config.fields, "GuardFlags")) {
        auto flags = static_cast<uint32_t>(FieldValueOf(config.fields, "GuardFlags"));
        config.guardCfFunctions.stride = 4 + (flags >> kGuardCfFunctionTableSizeShift);
        ReadRvaTable(image, FieldValueOf(config.fields, "GuardCFFunctionTable"),
                     FieldValueOf(config.fields, "GuardCFFunctionCount"), config.guardCfFunctions);
    }
    return config;
}

}  // namespace tabrix
