// The on-disk PE32 and PE32+ structures, field for field as the format
// names them.
// Images are copied into these byte for byte; the fields are little-endian
// in the file and the tool only builds for little-endian machines.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tabrix {

#pragma pack(push, 1)

struct IMAGE_DOS_HEADER {
    uint16_t e_magic;
    uint16_t e_cblp;
    uint16_t e_cp;
    uint16_t e_crlc;
    uint16_t e_cparhdr;
    uint16_t e_minalloc;
    uint16_t e_maxalloc;
    uint16_t e_ss;
    uint16_t e_sp;
    uint16_t e_csum;
    uint16_t e_ip;
    uint16_t e_cs;
    uint16_t e_lfarlc;
    uint16_t e_ovno;
    uint16_t e_res[4];
    uint16_t e_oemid;
    uint16_t e_oeminfo;
    uint16_t e_res2[10];
    int32_t e_lfanew;
};

struct IMAGE_FILE_HEADER {
    uint16_t Machine;
    uint16_t NumberOfSections;
    uint32_t TimeDateStamp;
    uint32_t PointerToSymbolTable;
    uint32_t NumberOfSymbols;
    uint16_t SizeOfOptionalHeader;
    uint16_t Characteristics;
};

struct IMAGE_DATA_DIRECTORY {
    uint32_t VirtualAddress;
    uint32_t Size;
};

constexpr int IMAGE_NUMBEROF_DIRECTORY_ENTRIES = 16;
constexpr int IMAGE_DIRECTORY_ENTRY_EXPORT = 0;
constexpr int IMAGE_DIRECTORY_ENTRY_IMPORT = 1;
constexpr int IMAGE_DIRECTORY_ENTRY_RESOURCE = 2;
constexpr int IMAGE_DIRECTORY_ENTRY_EXCEPTION = 3;
constexpr int IMAGE_DIRECTORY_ENTRY_BASERELOC = 5;
constexpr int IMAGE_DIRECTORY_ENTRY_TLS = 9;
constexpr int IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG = 10;
constexpr int IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT = 11;
constexpr int IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT = 13;

struct IMAGE_OPTIONAL_HEADER32 {
    uint16_t Magic;
    uint8_t MajorLinkerVersion;
    uint8_t MinorLinkerVersion;
    uint32_t SizeOfCode;
    uint32_t SizeOfInitializedData;
    uint32_t SizeOfUninitializedData;
    uint32_t AddressOfEntryPoint;
    uint32_t BaseOfCode;
    uint32_t BaseOfData;
    uint32_t ImageBase;
    uint32_t SectionAlignment;
    uint32_t FileAlignment;
    uint16_t MajorOperatingSystemVersion;
    uint16_t MinorOperatingSystemVersion;
    uint16_t MajorImageVersion;
    uint16_t MinorImageVersion;
    uint16_t MajorSubsystemVersion;
    uint16_t MinorSubsystemVersion;
    uint32_t Win32VersionValue;
    uint32_t SizeOfImage;
    uint32_t SizeOfHeaders;
    uint32_t CheckSum;
    uint16_t Subsystem;
    uint16_t DllCharacteristics;
    uint32_t SizeOfStackReserve;
    uint32_t SizeOfStackCommit;
    uint32_t SizeOfHeapReserve;
    uint32_t SizeOfHeapCommit;
    uint32_t LoaderFlags;
    uint32_t NumberOfRvaAndSizes;
    IMAGE_DATA_DIRECTORY DataDirectory[IMAGE_NUMBEROF_DIRECTORY_ENTRIES];
};

// The PE32+ (64-bit) layout: ImageBase and the stack and heap sizes are
// 64-bit, there is no BaseOfData, and the data directories start at 112.
struct IMAGE_OPTIONAL_HEADER64 {
    uint16_t Magic;
    uint8_t MajorLinkerVersion;
    uint8_t MinorLinkerVersion;
    uint32_t SizeOfCode;
    uint32_t SizeOfInitializedData;
    uint32_t SizeOfUninitializedData;
    uint32_t AddressOfEntryPoint;
    uint32_t BaseOfCode;
    uint64_t ImageBase;
    uint32_t SectionAlignment;
    uint32_t FileAlignment;
    uint16_t MajorOperatingSystemVersion;
    uint16_t MinorOperatingSystemVersion;
    uint16_t MajorImageVersion;
    uint16_t MinorImageVersion;
    uint16_t MajorSubsystemVersion;
    uint16_t MinorSubsystemVersion;
    uint32_t Win32VersionValue;
    uint32_t SizeOfImage;
    uint32_t SizeOfHeaders;
    uint32_t CheckSum;
    uint16_t Subsystem;
    uint16_t DllCharacteristics;
    uint64_t SizeOfStackReserve;
    uint64_t SizeOfStackCommit;
    uint64_t SizeOfHeapReserve;
    uint64_t SizeOfHeapCommit;
    uint32_t LoaderFlags;
    uint32_t NumberOfRvaAndSizes;
    IMAGE_DATA_DIRECTORY DataDirectory[IMAGE_NUMBEROF_DIRECTORY_ENTRIES];
};

constexpr uint16_t IMAGE_NT_OPTIONAL_HDR32_MAGIC = 0x10B;
constexpr uint16_t IMAGE_NT_OPTIONAL_HDR64_MAGIC = 0x20B;

constexpr int IMAGE_SIZEOF_SHORT_NAME = 8;

struct IMAGE_SECTION_HEADER {
    uint8_t Name[IMAGE_SIZEOF_SHORT_NAME];
    uint32_t Misc;  // VirtualSize
    uint32_t VirtualAddress;
    uint32_t SizeOfRawData;
    uint32_t PointerToRawData;
    uint32_t PointerToRelocations;
    uint32_t PointerToLinenumbers;
    uint16_t NumberOfRelocations;
    uint16_t NumberOfLinenumbers;
    uint32_t Characteristics;
};

struct IMAGE_EXPORT_DIRECTORY {
    uint32_t Characteristics;
    uint32_t TimeDateStamp;
    uint16_t MajorVersion;
    uint16_t MinorVersion;
    uint32_t Name;
    uint32_t Base;
    uint32_t NumberOfFunctions;
    uint32_t NumberOfNames;
    uint32_t AddressOfFunctions;
    uint32_t AddressOfNames;
    uint32_t AddressOfNameOrdinals;
};

struct IMAGE_IMPORT_DESCRIPTOR {
    uint32_t OriginalFirstThunk;
    uint32_t TimeDateStamp;
    uint32_t ForwarderChain;
    uint32_t Name;
    uint32_t FirstThunk;
};

// The resource tree: directories of entries, each naming a subdirectory
// (high bit of OffsetToData set) or a data entry; offsets counted from the
// resource directory's start.
struct IMAGE_RESOURCE_DIRECTORY {
    uint32_t Characteristics;
    uint32_t TimeDateStamp;
    uint16_t MajorVersion;
    uint16_t MinorVersion;
    uint16_t NumberOfNamedEntries;
    uint16_t NumberOfIdEntries;
};

struct IMAGE_RESOURCE_DIRECTORY_ENTRY {
    uint32_t Name;          // an ID, or (high bit set) the offset of a counted UTF-16 name
    uint32_t OffsetToData;  // a data entry, or (high bit set) a subdirectory
};

struct IMAGE_RESOURCE_DATA_ENTRY {
    uint32_t OffsetToData;  // an RVA
    uint32_t Size;
    uint32_t CodePage;
    uint32_t Reserved;
};

constexpr uint32_t IMAGE_RESOURCE_NAME_IS_STRING = 0x80000000u;
constexpr uint32_t IMAGE_RESOURCE_DATA_IS_DIRECTORY = 0x80000000u;

// The fixed part of a version resource (VS_VERSIONINFO's Value).
struct VS_FIXEDFILEINFO {
    uint32_t dwSignature;
    uint32_t dwStrucVersion;
    uint32_t dwFileVersionMS;
    uint32_t dwFileVersionLS;
    uint32_t dwProductVersionMS;
    uint32_t dwProductVersionLS;
    uint32_t dwFileFlagsMask;
    uint32_t dwFileFlags;
    uint32_t dwFileOS;
    uint32_t dwFileType;
    uint32_t dwFileSubtype;
    uint32_t dwFileDateMS;
    uint32_t dwFileDateLS;
};

// The addresses of the TLS directory are virtual addresses (ImageBase
// included), pointer-sized in each layout.
struct IMAGE_TLS_DIRECTORY32 {
    uint32_t StartAddressOfRawData;
    uint32_t EndAddressOfRawData;
    uint32_t AddressOfIndex;
    uint32_t AddressOfCallBacks;
    uint32_t SizeOfZeroFill;
    uint32_t Characteristics;
};

struct IMAGE_TLS_DIRECTORY64 {
    uint64_t StartAddressOfRawData;
    uint64_t EndAddressOfRawData;
    uint64_t AddressOfIndex;
    uint64_t AddressOfCallBacks;
    uint32_t SizeOfZeroFill;
    uint32_t Characteristics;
};

struct IMAGE_LOAD_CONFIG_CODE_INTEGRITY {
    uint16_t Flags;
    uint16_t Catalog;
    uint32_t CatalogOffset;
    uint32_t Reserved;
};

// The load configuration as the newest layout has it; an image holds as
// much of it as its Size says, older images a shorter prefix.
struct IMAGE_LOAD_CONFIG_DIRECTORY32 {
    uint32_t Size;
    uint32_t TimeDateStamp;
    uint16_t MajorVersion;
    uint16_t MinorVersion;
    uint32_t GlobalFlagsClear;
    uint32_t GlobalFlagsSet;
    uint32_t CriticalSectionDefaultTimeout;
    uint32_t DeCommitFreeBlockThreshold;
    uint32_t DeCommitTotalFreeThreshold;
    uint32_t LockPrefixTable;
    uint32_t MaximumAllocationSize;
    uint32_t VirtualMemoryThreshold;
    uint32_t ProcessHeapFlags;
    uint32_t ProcessAffinityMask;
    uint16_t CSDVersion;
    uint16_t DependentLoadFlags;
    uint32_t EditList;
    uint32_t SecurityCookie;
    uint32_t SEHandlerTable;
    uint32_t SEHandlerCount;
    uint32_t GuardCFCheckFunctionPointer;
    uint32_t GuardCFDispatchFunctionPointer;
    uint32_t GuardCFFunctionTable;
    uint32_t GuardCFFunctionCount;
    uint32_t GuardFlags;
    IMAGE_LOAD_CONFIG_CODE_INTEGRITY CodeIntegrity;
    uint32_t GuardAddressTakenIatEntryTable;
    uint32_t GuardAddressTakenIatEntryCount;
    uint32_t GuardLongJumpTargetTable;
    uint32_t GuardLongJumpTargetCount;
    uint32_t DynamicValueRelocTable;
    uint32_t CHPEMetadataPointer;
    uint32_t GuardRFFailureRoutine;
    uint32_t GuardRFFailureRoutineFunctionPointer;
    uint32_t DynamicValueRelocTableOffset;
    uint16_t DynamicValueRelocTableSection;
    uint16_t Reserved2;
    uint32_t GuardRFVerifyStackPointerFunctionPointer;
    uint32_t HotPatchTableOffset;
    uint32_t Reserved3;
    uint32_t EnclaveConfigurationPointer;
    uint32_t VolatileMetadataPointer;
    uint32_t GuardEHContinuationTable;
    uint32_t GuardEHContinuationCount;
    uint32_t GuardXFGCheckFunctionPointer;
    uint32_t GuardXFGDispatchFunctionPointer;
    uint32_t GuardXFGTableDispatchFunctionPointer;
    uint32_t CastGuardOsDeterminedFailureMode;
    uint32_t GuardMemcpyFunctionPointer;
    uint32_t UmaFunctionPointers;
};

// The PE32+ layout: the pointer-sized fields are 64-bit, and
// ProcessAffinityMask comes before ProcessHeapFlags.
struct IMAGE_LOAD_CONFIG_DIRECTORY64 {
    uint32_t Size;
    uint32_t TimeDateStamp;
    uint16_t MajorVersion;
    uint16_t MinorVersion;
    uint32_t GlobalFlagsClear;
    uint32_t GlobalFlagsSet;
    uint32_t CriticalSectionDefaultTimeout;
    uint64_t DeCommitFreeBlockThreshold;
    uint64_t DeCommitTotalFreeThreshold;
    uint64_t LockPrefixTable;
    uint64_t MaximumAllocationSize;
    uint64_t VirtualMemoryThreshold;
    uint64_t ProcessAffinityMask;
    uint32_t ProcessHeapFlags;
    uint16_t CSDVersion;
    uint16_t DependentLoadFlags;
    uint64_t EditList;
    uint64_t SecurityCookie;
    uint64_t SEHandlerTable;
    uint64_t SEHandlerCount;
    uint64_t GuardCFCheckFunctionPointer;
    uint64_t GuardCFDispatchFunctionPointer;
    uint64_t GuardCFFunctionTable;
    uint64_t GuardCFFunctionCount;
    uint32_t GuardFlags;
    IMAGE_LOAD_CONFIG_CODE_INTEGRITY CodeIntegrity;
    uint64_t GuardAddressTakenIatEntryTable;
    uint64_t GuardAddressTakenIatEntryCount;
    uint64_t GuardLongJumpTargetTable;
    uint64_t GuardLongJumpTargetCount;
    uint64_t DynamicValueRelocTable;
    uint64_t CHPEMetadataPointer;
    uint64_t GuardRFFailureRoutine;
    uint64_t GuardRFFailureRoutineFunctionPointer;
    uint32_t DynamicValueRelocTableOffset;
    uint16_t DynamicValueRelocTableSection;
    uint16_t Reserved2;
    uint64_t GuardRFVerifyStackPointerFunctionPointer;
    uint32_t HotPatchTableOffset;
    uint32_t Reserved3;
    uint64_t EnclaveConfigurationPointer;
    uint64_t VolatileMetadataPointer;
    uint64_t GuardEHContinuationTable;
    uint64_t GuardEHContinuationCount;
    uint64_t GuardXFGCheckFunctionPointer;
    uint64_t GuardXFGDispatchFunctionPointer;
    uint64_t GuardXFGTableDispatchFunctionPointer;
    uint64_t CastGuardOsDeterminedFailureMode;
    uint64_t GuardMemcpyFunctionPointer;
    uint64_t UmaFunctionPointers;
};

// Bit 0 of Attributes (RvaBased) set: the fields are RVAs. Clear: the old
// form, whose fields are virtual addresses.
struct IMAGE_DELAYLOAD_DESCRIPTOR {
    uint32_t Attributes;
    uint32_t DllNameRVA;
    uint32_t ModuleHandleRVA;
    uint32_t ImportAddressTableRVA;
    uint32_t ImportNameTableRVA;
    uint32_t BoundImportAddressTableRVA;
    uint32_t UnloadInformationTableRVA;
    uint32_t TimeDateStamp;
};

// The bound import directory: descriptors, each followed by its forwarder
// references; names are offsets from the directory's start.
struct IMAGE_BOUND_IMPORT_DESCRIPTOR {
    uint32_t TimeDateStamp;
    uint16_t OffsetModuleName;
    uint16_t NumberOfModuleForwarderRefs;
};

struct IMAGE_BOUND_FORWARDER_REF {
    uint32_t TimeDateStamp;
    uint16_t OffsetModuleName;
    uint16_t Reserved;
};

// A base relocation block: the page it fixes up and its size, header
// included; 16-bit entries (type << 12 | offset in page) follow.
struct IMAGE_BASE_RELOCATION {
    uint32_t VirtualAddress;
    uint32_t SizeOfBlock;
};

// One entry of an x64 exception table (.pdata); UnwindInfoAddress is the
// UnwindData of other spellings.
struct IMAGE_RUNTIME_FUNCTION_ENTRY {
    uint32_t BeginAddress;
    uint32_t EndAddress;
    uint32_t UnwindInfoAddress;
};

// A record of the COFF symbol table, which PointerToSymbolTable locates in
// the file: NumberOfSymbols records, auxiliary ones included; the string
// table follows the last. Name holds a name of up to 8 bytes, or 4 zero
// bytes and the name's offset into the string table.
struct IMAGE_SYMBOL {
    uint8_t Name[8];
    uint32_t Value;
    int16_t SectionNumber;
    uint16_t Type;
    uint8_t StorageClass;
    uint8_t NumberOfAuxSymbols;
};

// IMAGE_AUX_SYMBOL's form that follows a section's symbol (its Section
// member).
struct IMAGE_AUX_SYMBOL_SECTION {
    uint32_t Length;
    uint16_t NumberOfRelocations;
    uint16_t NumberOfLinenumbers;
    uint32_t CheckSum;
    uint16_t Number;
    uint8_t Selection;
    uint8_t bReserved;
    uint16_t HighNumber;
};

#pragma pack(pop)

constexpr uint16_t IMAGE_FILE_MACHINE_AMD64 = 0x8664;
// A COFF symbol table record; the string table follows the last one.
constexpr uint32_t IMAGE_SIZEOF_SYMBOL = 18;
// SectionNumber's special values.
constexpr int16_t IMAGE_SYM_UNDEFINED = 0;
constexpr int16_t IMAGE_SYM_ABSOLUTE = -1;
constexpr int16_t IMAGE_SYM_DEBUG = -2;
// Type: the base type in the low 4 bits, the complex type in the next 2.
constexpr uint16_t N_BTMASK = 0x000F;
constexpr uint16_t N_TMASK = 0x0030;
constexpr int N_BTSHFT = 4;
// The storage classes whose auxiliary records are decoded.
constexpr uint8_t IMAGE_SYM_CLASS_STATIC = 3;
constexpr uint8_t IMAGE_SYM_CLASS_FILE = 103;

constexpr uint32_t IMAGE_ORDINAL_FLAG32 = 0x80000000u;
constexpr uint64_t IMAGE_ORDINAL_FLAG64 = 0x8000000000000000u;

static_assert(sizeof(IMAGE_DOS_HEADER) == 64);
static_assert(offsetof(IMAGE_DOS_HEADER, e_lfanew) == 60);
static_assert(sizeof(IMAGE_FILE_HEADER) == 20);
static_assert(sizeof(IMAGE_OPTIONAL_HEADER32) == 224);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, Subsystem) == 68);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) == 96);
static_assert(sizeof(IMAGE_OPTIONAL_HEADER64) == 240);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, ImageBase) == 24);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem) == 68);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfStackReserve) == 72);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, LoaderFlags) == 104);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes) == 108);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) == 112);
static_assert(sizeof(IMAGE_SECTION_HEADER) == 40);
static_assert(offsetof(IMAGE_SECTION_HEADER, Characteristics) == 36);
static_assert(sizeof(IMAGE_EXPORT_DIRECTORY) == 40);
static_assert(sizeof(IMAGE_IMPORT_DESCRIPTOR) == 20);
static_assert(sizeof(IMAGE_RESOURCE_DIRECTORY) == 16);
static_assert(sizeof(IMAGE_SYMBOL) == IMAGE_SIZEOF_SYMBOL);
static_assert(sizeof(IMAGE_AUX_SYMBOL_SECTION) == IMAGE_SIZEOF_SYMBOL);
static_assert(sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY) == 8);
static_assert(sizeof(IMAGE_RESOURCE_DATA_ENTRY) == 16);
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);
static_assert(sizeof(IMAGE_BASE_RELOCATION) == 8);
static_assert(sizeof(IMAGE_RUNTIME_FUNCTION_ENTRY) == 12);
static_assert(sizeof(IMAGE_TLS_DIRECTORY32) == 24);
static_assert(sizeof(IMAGE_TLS_DIRECTORY64) == 40);
static_assert(sizeof(IMAGE_LOAD_CONFIG_CODE_INTEGRITY) == 12);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, SEHandlerTable) == 64);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, GuardFlags) == 88);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, GuardMemcpyFunctionPointer) == 188);
static_assert(sizeof(IMAGE_LOAD_CONFIG_DIRECTORY32) == 196);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, ProcessHeapFlags) == 72);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, SEHandlerTable) == 96);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, GuardFlags) == 144);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, GuardMemcpyFunctionPointer) == 312);
static_assert(sizeof(IMAGE_LOAD_CONFIG_DIRECTORY64) == 328);
static_assert(sizeof(IMAGE_DELAYLOAD_DESCRIPTOR) == 32);
static_assert(sizeof(IMAGE_BOUND_IMPORT_DESCRIPTOR) == 8);
static_assert(sizeof(IMAGE_BOUND_FORWARDER_REF) == 8);

// The provenance structures: the debug directory's entries, the
// certificate table's entry header and the .NET runtime header.
constexpr int IMAGE_DIRECTORY_ENTRY_SECURITY = 4;
constexpr int IMAGE_DIRECTORY_ENTRY_DEBUG = 6;
constexpr int IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR = 14;

#pragma pack(push, 1)

struct IMAGE_DEBUG_DIRECTORY {
    uint32_t Characteristics;
    uint32_t TimeDateStamp;
    uint16_t MajorVersion;
    uint16_t MinorVersion;
    uint32_t Type;
    uint32_t SizeOfData;
    uint32_t AddressOfRawData;
    uint32_t PointerToRawData;
};

// The header of one certificate table entry; bCertificate follows.
struct WIN_CERTIFICATE {
    uint32_t dwLength;
    uint16_t wRevision;
    uint16_t wCertificateType;
};

struct IMAGE_COR20_HEADER {
    uint32_t cb;
    uint16_t MajorRuntimeVersion;
    uint16_t MinorRuntimeVersion;
    IMAGE_DATA_DIRECTORY MetaData;
    uint32_t Flags;
    uint32_t EntryPointToken;  // or EntryPointRVA under COMIMAGE_FLAGS_NATIVE_ENTRYPOINT
    IMAGE_DATA_DIRECTORY Resources;
    IMAGE_DATA_DIRECTORY StrongNameSignature;
    IMAGE_DATA_DIRECTORY CodeManagerTable;
    IMAGE_DATA_DIRECTORY VTableFixups;
    IMAGE_DATA_DIRECTORY ExportAddressTableJumps;
    IMAGE_DATA_DIRECTORY ManagedNativeHeader;
};

#pragma pack(pop)

constexpr uint32_t IMAGE_DEBUG_TYPE_CODEVIEW = 2;

static_assert(sizeof(IMAGE_DEBUG_DIRECTORY) == 28);
static_assert(offsetof(IMAGE_DEBUG_DIRECTORY, PointerToRawData) == 24);
static_assert(sizeof(WIN_CERTIFICATE) == 8);
static_assert(sizeof(IMAGE_COR20_HEADER) == 72);
static_assert(offsetof(IMAGE_COR20_HEADER, Flags) == 16);
static_assert(offsetof(IMAGE_COR20_HEADER, ManagedNativeHeader) == 64);

}  // namespace tabrix
