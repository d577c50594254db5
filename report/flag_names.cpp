/*
 * Tables giving the PE format's constant names to header field values, reached only through the
 * exported spans and DataDirectoryFormatName. Each NamedValue pairs a value with a name. Machine
 * and Subsystem are enumerated fields whose entries name whole values; the characteristics tables
 * name single bits. The section table's alignment entries also carry kAlign, so they name values
 * of that 4-bit field rather than bits. The data directories' format names are a separate array
 * indexed 0 to 15.
 */
#include "report/flag_names.h"

#include <array>

namespace tabrix {

namespace {

// Machine is an enumerated field: each entry names one whole value, and 0x0000 has an entry of its
// own.
constexpr NamedValue kMachines[] = {
    {0x0000, "IMAGE_FILE_MACHINE_UNKNOWN"},   {0x014C, "IMAGE_FILE_MACHINE_I386"},
    {0x0162, "IMAGE_FILE_MACHINE_R3000"},     {0x0166, "IMAGE_FILE_MACHINE_R4000"},
    {0x0168, "IMAGE_FILE_MACHINE_R10000"},    {0x0169, "IMAGE_FILE_MACHINE_WCEMIPSV2"},
    {0x0184, "IMAGE_FILE_MACHINE_ALPHA"},     {0x01A2, "IMAGE_FILE_MACHINE_SH3"},
    {0x01A3, "IMAGE_FILE_MACHINE_SH3DSP"},    {0x01A4, "IMAGE_FILE_MACHINE_SH3E"},
    {0x01A6, "IMAGE_FILE_MACHINE_SH4"},       {0x01A8, "IMAGE_FILE_MACHINE_SH5"},
    {0x01C0, "IMAGE_FILE_MACHINE_ARM"},       {0x01C2, "IMAGE_FILE_MACHINE_THUMB"},
    {0x01C4, "IMAGE_FILE_MACHINE_ARMNT"},     {0x01D3, "IMAGE_FILE_MACHINE_AM33"},
    {0x01F0, "IMAGE_FILE_MACHINE_POWERPC"},   {0x01F1, "IMAGE_FILE_MACHINE_POWERPCFP"},
    {0x0200, "IMAGE_FILE_MACHINE_IA64"},      {0x0266, "IMAGE_FILE_MACHINE_MIPS16"},
    // winnt.h defines ALPHA64 and AXP64 as its alias; the first is named.
    {0x0284, "IMAGE_FILE_MACHINE_ALPHA64"},   {0x0366, "IMAGE_FILE_MACHINE_MIPSFPU"},
    {0x0466, "IMAGE_FILE_MACHINE_MIPSFPU16"}, {0x0520, "IMAGE_FILE_MACHINE_TRICORE"},
    {0x0CEF, "IMAGE_FILE_MACHINE_CEF"},       {0x0EBC, "IMAGE_FILE_MACHINE_EBC"},
    {0x5032, "IMAGE_FILE_MACHINE_RISCV32"},   {0x5064, "IMAGE_FILE_MACHINE_RISCV64"},
    {0x5128, "IMAGE_FILE_MACHINE_RISCV128"},  {0x6232, "IMAGE_FILE_MACHINE_LOONGARCH32"},
    {0x6264, "IMAGE_FILE_MACHINE_LOONGARCH64"}, {0x8664, "IMAGE_FILE_MACHINE_AMD64"},
    {0x9041, "IMAGE_FILE_MACHINE_M32R"},      {0xAA64, "IMAGE_FILE_MACHINE_ARM64"},
    {0xC0EE, "IMAGE_FILE_MACHINE_CEE"},
};

// One entry for each of the field's sixteen bits, lowest first; a value such as 0x0102 holds two
// of them, EXECUTABLE_IMAGE and 32BIT_MACHINE.
constexpr NamedValue kFileCharacteristics[] = {
    {0x0001, "IMAGE_FILE_RELOCS_STRIPPED"},
    {0x0002, "IMAGE_FILE_EXECUTABLE_IMAGE"},
    {0x0004, "IMAGE_FILE_LINE_NUMS_STRIPPED"},
    {0x0008, "IMAGE_FILE_LOCAL_SYMS_STRIPPED"},
    {0x0010, "IMAGE_FILE_AGGRESIVE_WS_TRIM"},  // winnt.h's spelling
    {0x0020, "IMAGE_FILE_LARGE_ADDRESS_AWARE"},
    {0x0040, "IMAGE_FILE_16BIT_MACHINE"},
    {0x0080, "IMAGE_FILE_BYTES_REVERSED_LO"},
    {0x0100, "IMAGE_FILE_32BIT_MACHINE"},
    {0x0200, "IMAGE_FILE_DEBUG_STRIPPED"},
    {0x0400, "IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP"},
    {0x0800, "IMAGE_FILE_NET_RUN_FROM_SWAP"},
    {0x1000, "IMAGE_FILE_SYSTEM"},
    {0x2000, "IMAGE_FILE_DLL"},
    {0x4000, "IMAGE_FILE_UP_SYSTEM_ONLY"},
    {0x8000, "IMAGE_FILE_BYTES_REVERSED_HI"},
};

// Whole values again, with no entry for 4, 6 or 15.
constexpr NamedValue kSubsystems[] = {
    {0, "IMAGE_SUBSYSTEM_UNKNOWN"},
    {1, "IMAGE_SUBSYSTEM_NATIVE"},
    {2, "IMAGE_SUBSYSTEM_WINDOWS_GUI"},
    {3, "IMAGE_SUBSYSTEM_WINDOWS_CUI"},
    {5, "IMAGE_SUBSYSTEM_OS2_CUI"},
    {7, "IMAGE_SUBSYSTEM_POSIX_CUI"},
    {8, "IMAGE_SUBSYSTEM_NATIVE_WINDOWS"},
    {9, "IMAGE_SUBSYSTEM_WINDOWS_CE_GUI"},
    {10, "IMAGE_SUBSYSTEM_EFI_APPLICATION"},
    {11, "IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER"},
    {12, "IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER"},
    {13, "IMAGE_SUBSYSTEM_EFI_ROM"},
    {14, "IMAGE_SUBSYSTEM_XBOX"},
    {16, "IMAGE_SUBSYSTEM_WINDOWS_BOOT_APPLICATION"},
};

// Bit 0x0010 has no entry; the other fifteen bits each have one, so 0x8160 holds HIGH_ENTROPY_VA,
// DYNAMIC_BASE, NX_COMPAT and TERMINAL_SERVER_AWARE.
constexpr NamedValue kDllCharacteristics[] = {
    // The four low bits are reserved; pefile names them so.
    {0x0001, "IMAGE_LIBRARY_PROCESS_INIT"},
    {0x0002, "IMAGE_LIBRARY_PROCESS_TERM"},
    {0x0004, "IMAGE_LIBRARY_THREAD_INIT"},
    {0x0008, "IMAGE_LIBRARY_THREAD_TERM"},
    {0x0020, "IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA"},
    {0x0040, "IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE"},
    {0x0080, "IMAGE_DLLCHARACTERISTICS_FORCE_INTEGRITY"},
    {0x0100, "IMAGE_DLLCHARACTERISTICS_NX_COMPAT"},
    {0x0200, "IMAGE_DLLCHARACTERISTICS_NO_ISOLATION"},
    {0x0400, "IMAGE_DLLCHARACTERISTICS_NO_SEH"},
    {0x0800, "IMAGE_DLLCHARACTERISTICS_NO_BIND"},
    {0x1000, "IMAGE_DLLCHARACTERISTICS_APPCONTAINER"},
    {0x2000, "IMAGE_DLLCHARACTERISTICS_WDM_DRIVER"},
    {0x4000, "IMAGE_DLLCHARACTERISTICS_GUARD_CF"},
    {0x8000, "IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE"},
};

// Given as each alignment entry's fourth member, so those entries are taken as values of this
// field: 0x00300000 is IMAGE_SCN_ALIGN_4BYTES, not the 1-byte and 2-byte entries together.
constexpr uint64_t kAlign = 0x00F00000;  // the 4-bit alignment field

// Where winnt.h gives one bit two names, both are listed, as pefile does.
constexpr NamedValue kSectionCharacteristics[] = {
    {0x00000001, "IMAGE_SCN_TYPE_DSECT"},
    {0x00000002, "IMAGE_SCN_TYPE_NOLOAD"},
    {0x00000004, "IMAGE_SCN_TYPE_GROUP"},
    {0x00000008, "IMAGE_SCN_TYPE_NO_PAD"},
    {0x00000010, "IMAGE_SCN_TYPE_COPY"},
    {0x00000020, "IMAGE_SCN_CNT_CODE"},
    {0x00000040, "IMAGE_SCN_CNT_INITIALIZED_DATA"},
    {0x00000080, "IMAGE_SCN_CNT_UNINITIALIZED_DATA"},
    {0x00000100, "IMAGE_SCN_LNK_OTHER"},
    {0x00000200, "IMAGE_SCN_LNK_INFO"},
    {0x00000400, "IMAGE_SCN_LNK_OVER"},
    {0x00000800, "IMAGE_SCN_LNK_REMOVE"},
    {0x00001000, "IMAGE_SCN_LNK_COMDAT"},
    {0x00004000, "IMAGE_SCN_MEM_PROTECTED"},
    {0x00004000, "IMAGE_SCN_NO_DEFER_SPEC_EXC"},
    {0x00008000, "IMAGE_SCN_GPREL"},
    {0x00008000, "IMAGE_SCN_MEM_FARDATA"},
    {0x00010000, "IMAGE_SCN_MEM_SYSHEAP"},
    {0x00020000, "IMAGE_SCN_MEM_PURGEABLE"},
    {0x00020000, "IMAGE_SCN_MEM_16BIT"},
    {0x00040000, "IMAGE_SCN_MEM_LOCKED"},
    {0x00080000, "IMAGE_SCN_MEM_PRELOAD"},
    {0x00100000, "IMAGE_SCN_ALIGN_1BYTES", {}, kAlign},
    {0x00200000, "IMAGE_SCN_ALIGN_2BYTES", {}, kAlign},
    {0x00300000, "IMAGE_SCN_ALIGN_4BYTES", {}, kAlign},
    {0x00400000, "IMAGE_SCN_ALIGN_8BYTES", {}, kAlign},
    {0x00500000, "IMAGE_SCN_ALIGN_16BYTES", {}, kAlign},
    {0x00600000, "IMAGE_SCN_ALIGN_32BYTES", {}, kAlign},
    {0x00700000, "IMAGE_SCN_ALIGN_64BYTES", {}, kAlign},
    {0x00800000, "IMAGE_SCN_ALIGN_128BYTES", {}, kAlign},
    {0x00900000, "IMAGE_SCN_ALIGN_256BYTES", {}, kAlign},
    {0x00A00000, "IMAGE_SCN_ALIGN_512BYTES", {}, kAlign},
    {0x00B00000, "IMAGE_SCN_ALIGN_1024BYTES", {}, kAlign},
    {0x00C00000, "IMAGE_SCN_ALIGN_2048BYTES", {}, kAlign},
    {0x00D00000, "IMAGE_SCN_ALIGN_4096BYTES", {}, kAlign},
    {0x00E00000, "IMAGE_SCN_ALIGN_8192BYTES", {}, kAlign},
    {0x01000000, "IMAGE_SCN_LNK_NRELOC_OVFL"},
    {0x02000000, "IMAGE_SCN_MEM_DISCARDABLE"},
    {0x04000000, "IMAGE_SCN_MEM_NOT_CACHED"},
    {0x08000000, "IMAGE_SCN_MEM_NOT_PAGED"},
    {0x10000000, "IMAGE_SCN_MEM_SHARED"},
    {0x20000000, "IMAGE_SCN_MEM_EXECUTE"},
    {0x40000000, "IMAGE_SCN_MEM_READ"},
    {0x80000000, "IMAGE_SCN_MEM_WRITE"},
};

// Sixteen names in data directory order, index 0 the export table and index 15 Reserved, spelled
// as the format names them.
constexpr std::array<std::string_view, 16> kDataDirectoryFormatNames = {
    "Export Table",      "Import Table", "Resource Table",          "Exception Table",
    "Certificate Table", "Base Relocation Table", "Debug",          "Architecture",
    "Global Ptr",        "TLS Table",    "Load Config Table",       "Bound Import",
    "IAT",               "Delay Import Descriptor", "CLR Runtime Header", "Reserved",
};

}  // namespace

// The spans point into the unnamed namespace's static arrays and take their lengths from the
// initializers, so adding an entry needs no count changed anywhere.
const std::span<const NamedValue> kMachineNames = kMachines;
const std::span<const NamedValue> kFileCharacteristicsNames = kFileCharacteristics;
const std::span<const NamedValue> kSubsystemNames = kSubsystems;
const std::span<const NamedValue> kDllCharacteristicsNames = kDllCharacteristics;
const std::span<const NamedValue> kSectionCharacteristicsNames = kSectionCharacteristics;

// Indexes outside 0 to 15, such as -1 or 16, give an empty view instead of reading past the array.
std::string_view DataDirectoryFormatName(int index) {
    // The index comes from a loop over the sixteen entries; guard our array.
    if (index < 0 || index >= static_cast<int>(kDataDirectoryFormatNames.size())) return {};
    // The index is known non-negative here, so the cast to size_t keeps its value.
    return kDataDirectoryFormatNames[static_cast<size_t>(index)];
}

}  // namespace tabrix
