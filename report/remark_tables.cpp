/*
 * Holds the report's remark tables for the header fields. Each entry pairs a value with its
 * winnt.h constant name and the report's remark lines, and an alignment entry also carries the
 * mask of its field. The machine and subsystem tables hold whole codes. The file, DLL and section
 * characteristics tables hold flags, and static_asserts prove at compile time that each flag entry
 * is either one bit or an alignment value. The arrays stay in an unnamed namespace and are reached
 * only through the five NamedValueTable objects defined at the end.
 */
#include "report/remark_tables.h"

#include <iterator>

namespace tabrix {

namespace {

// The texts are the report's own wording, kept exactly, missing blanks
// after full stops and trailing blanks included. Entries without lines
// name a value the report has no remark for.

// The format's machine types; three of them have a remark.
constexpr NamedValue kMachineEntries[] = {
    {0x0000, "IMAGE_FILE_MACHINE_UNKNOWN", {}},
    {0x014C, "IMAGE_FILE_MACHINE_I386", {"Run in X86 Systems."}},
    {0x0162, "IMAGE_FILE_MACHINE_R3000", {}},
    {0x0166, "IMAGE_FILE_MACHINE_R4000", {}},
    {0x0168, "IMAGE_FILE_MACHINE_R10000", {}},
    {0x0169, "IMAGE_FILE_MACHINE_WCEMIPSV2", {}},
    {0x0184, "IMAGE_FILE_MACHINE_ALPHA", {}},
    {0x01A2, "IMAGE_FILE_MACHINE_SH3", {}},
    {0x01A3, "IMAGE_FILE_MACHINE_SH3DSP", {}},
    {0x01A4, "IMAGE_FILE_MACHINE_SH3E", {}},
    {0x01A6, "IMAGE_FILE_MACHINE_SH4", {}},
    {0x01A8, "IMAGE_FILE_MACHINE_SH5", {}},
    {0x01C0, "IMAGE_FILE_MACHINE_ARM", {}},
    {0x01C2, "IMAGE_FILE_MACHINE_THUMB", {}},
    {0x01C4, "IMAGE_FILE_MACHINE_ARMNT", {}},
    {0x01D3, "IMAGE_FILE_MACHINE_AM33", {}},
    {0x01F0, "IMAGE_FILE_MACHINE_POWERPC", {}},
    {0x01F1, "IMAGE_FILE_MACHINE_POWERPCFP", {}},
    {0x0200, "IMAGE_FILE_MACHINE_IA64", {"Run in Intel Itanium Systems."}},
    {0x0266, "IMAGE_FILE_MACHINE_MIPS16", {}},
    // winnt.h defines ALPHA64 and AXP64 as its alias; the first is named.
    {0x0284, "IMAGE_FILE_MACHINE_ALPHA64", {}},
    {0x0366, "IMAGE_FILE_MACHINE_MIPSFPU", {}},
    {0x0466, "IMAGE_FILE_MACHINE_MIPSFPU16", {}},
    {0x0520, "IMAGE_FILE_MACHINE_TRICORE", {}},
    {0x0CEF, "IMAGE_FILE_MACHINE_CEF", {}},
    {0x0EBC, "IMAGE_FILE_MACHINE_EBC", {}},
    {0x5032, "IMAGE_FILE_MACHINE_RISCV32", {}},
    {0x5064, "IMAGE_FILE_MACHINE_RISCV64", {}},
    {0x5128, "IMAGE_FILE_MACHINE_RISCV128", {}},
    {0x6232, "IMAGE_FILE_MACHINE_LOONGARCH32", {}},
    {0x6264, "IMAGE_FILE_MACHINE_LOONGARCH64", {}},
    {0x8664, "IMAGE_FILE_MACHINE_AMD64", {"Run in X64 Systems."}},
    {0x9041, "IMAGE_FILE_MACHINE_M32R", {}},
    {0xAA64, "IMAGE_FILE_MACHINE_ARM64", {}},
    {0xC0EE, "IMAGE_FILE_MACHINE_CEE", {}},
};

// Bits of IMAGE_FILE_HEADER.Characteristics, one entry per bit from 0x0001 to 0x8000, so all
// sixteen bits have a name; 0x0040 has no remark lines. Each string is one remark line, kept where
// the report breaks it.
constexpr NamedValue kFileEntries[] = {
    {0x0001, "IMAGE_FILE_RELOCS_STRIPPED",
     {"Relocation information was stripped from the file.",
      "The file must be loaded at its preferred base",
      "address. If the base address is not available,the",
      "loader reports an error."}},
    {0x0002, "IMAGE_FILE_EXECUTABLE_IMAGE",
     {"The file is executable (there are no unresolved",
      "external references)."}},
    {0x0004, "IMAGE_FILE_LINE_NUMS_STRIPPED", {"COFF line numbers were stripped from the file."}},
    {0x0008, "IMAGE_FILE_LOCAL_SYMS_STRIPPED", {"COFF symbol table entries were stripped from file."}},
    {0x0010, "IMAGE_FILE_AGGRESIVE_WS_TRIM",
     {"Aggressively trim the working set. This value is",
      "obsolete as of Windows 2000."}},
    {0x0020, "IMAGE_FILE_LARGE_ADDRESS_AWARE", {"The application can handle addresses >2 GB."}},
    {0x0040, "IMAGE_FILE_16BIT_MACHINE", {}},
    {0x0080, "IMAGE_FILE_BYTES_REVERSED_LO",
     {"The bytes of the word are reversed. This flag is",
      "obsolete."}},
    {0x0100, "IMAGE_FILE_32BIT_MACHINE", {"The computer supports 32-bit words."}},
    {0x0200, "IMAGE_FILE_DEBUG_STRIPPED",
     {"Debugging information was removed and stored",
      "separately in another file."}},
    {0x0400, "IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP",
     {"If the image is on removable media, copy it to",
      "and run it from the swap file."}},
    {0x0800, "IMAGE_FILE_NET_RUN_FROM_SWAP",
     {"If the image is on the network, copy it to and",
      "run it from the swap file."}},
    {0x1000, "IMAGE_FILE_SYSTEM", {"The image is a system file."}},
    {0x2000, "IMAGE_FILE_DLL",
     {"The image is a DLL file.While it is an executable",
      "file, it cannot be run directly."}},
    {0x4000, "IMAGE_FILE_UP_SYSTEM_ONLY",
     {"The file should be run only on a uniprocessor",
      "computer."}},
    {0x8000, "IMAGE_FILE_BYTES_REVERSED_HI",
     {"The bytes of the word are reversed. This flag is",
      "obsolete."}},
};

// Values of the optional header's Subsystem field. These are codes, not bits: 3 is WINDOWS_CUI,
// not 1 and 2 together. The numbering has gaps, with no entry for 4, 6 or 15, and 8 has a name but
// no remark. Nothing above 16 is listed.
constexpr NamedValue kSubsystemEntries[] = {
    {0, "IMAGE_SUBSYSTEM_UNKNOWN", {"Unknown subsystem."}},
    {1, "IMAGE_SUBSYSTEM_NATIVE",
     {"No subsystem required (device drivers and native",
      "system processes)."}},
    {2, "IMAGE_SUBSYSTEM_WINDOWS_GUI", {"Windows graphical user interface (GUI) subsystem."}},
    {3, "IMAGE_SUBSYSTEM_WINDOWS_CUI",
     {"Windows character-mode user interface (CUI)",
      "subsystem."}},
    {5, "IMAGE_SUBSYSTEM_OS2_CUI", {"OS/2 CUI subsystem."}},
    {7, "IMAGE_SUBSYSTEM_POSIX_CUI", {"POSIX CUI subsystem."}},
    {8, "IMAGE_SUBSYSTEM_NATIVE_WINDOWS", {}},
    {9, "IMAGE_SUBSYSTEM_WINDOWS_CE_GUI", {"Windows CE system."}},
    {10, "IMAGE_SUBSYSTEM_EFI_APPLICATION", {"Extensible Firmware Interface (EFI) application."}},
    {11, "IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER", {"EFI driver with boot services."}},
    {12, "IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER", {"EFI driver with run-time services."}},
    {13, "IMAGE_SUBSYSTEM_EFI_ROM", {"EFI ROM image."}},
    {14, "IMAGE_SUBSYSTEM_XBOX", {"Xbox system."}},
    {16, "IMAGE_SUBSYSTEM_WINDOWS_BOOT_APPLICATION", {"Boot application."}},
};

// Bits of the optional header's DllCharacteristics. 0x0010 has no entry, so fifteen of the sixteen
// bits are named. HIGH_ENTROPY_VA, APPCONTAINER and GUARD_CF name their bit without a remark.
constexpr NamedValue kDllEntries[] = {
    // The four low bits are reserved; pefile names them so.
    {0x0001, "IMAGE_LIBRARY_PROCESS_INIT", {}},
    {0x0002, "IMAGE_LIBRARY_PROCESS_TERM", {}},
    {0x0004, "IMAGE_LIBRARY_THREAD_INIT", {}},
    {0x0008, "IMAGE_LIBRARY_THREAD_TERM", {}},
    {0x0020, "IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA", {}},
    {0x0040, "IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE", {"The DLL can be relocated at load time."}},
    {0x0080, "IMAGE_DLLCHARACTERISTICS_FORCE_INTEGRITY",
     {"Code integrity checks are forced. If you set this",
      "flag and a section contains only uninitialized",
      "data, set the PointerToRawData member of",
      "IMAGE_SECTION_HEADER for that section to zero",
      "otherwise, the image will fail to load because the",
      "digital signature cannot be verified."}},
    {0x0100, "IMAGE_DLLCHARACTERISTICS_NX_COMPAT",
     {"The image is compatible with data execution",
      "prevention (DEP)."}},
    {0x0200, "IMAGE_DLLCHARACTERISTICS_NO_ISOLATION",
     {"The image is isolation aware, but should not be",
      "isolated."}},
    {0x0400, "IMAGE_DLLCHARACTERISTICS_NO_SEH",
     {"The image does not use structured exception handling",
      "(SEH). No handlers can be called in this image."}},
    {0x0800, "IMAGE_DLLCHARACTERISTICS_NO_BIND", {"Do not bind the image."}},
    {0x1000, "IMAGE_DLLCHARACTERISTICS_APPCONTAINER", {}},
    {0x2000, "IMAGE_DLLCHARACTERISTICS_WDM_DRIVER", {"A WDM driver."}},
    {0x4000, "IMAGE_DLLCHARACTERISTICS_GUARD_CF", {}},
    {0x8000, "IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE", {"The image is terminal server aware."}},
};

// Section characteristics, mixing single bits with alignment codes. An alignment entry holds a
// 4-bit code in bits 20 to 23 and carries kSectionAlignmentField as its mask; these are the only
// entries in the table with a mask. Code n means 2^(n-1) bytes: 0x00500000 is code 5, 16 bytes,
// and 0x00D00000 is code 13, 4096 bytes. Codes 0 and 15 have no entry, and neither does bit
// 0x00002000.
constexpr NamedValue kSectionEntries[] = {
    {0x00000001, "IMAGE_SCN_TYPE_DSECT", {}},
    {0x00000002, "IMAGE_SCN_TYPE_NOLOAD", {}},
    {0x00000004, "IMAGE_SCN_TYPE_GROUP", {}},
    {0x00000008, "IMAGE_SCN_TYPE_NO_PAD",
     {"The section should not be padded to the next",
      "boundary."}},
    {0x00000010, "IMAGE_SCN_TYPE_COPY", {}},
    {0x00000020, "IMAGE_SCN_CNT_CODE", {"The section contains executable code."}},
    {0x00000040, "IMAGE_SCN_CNT_INITIALIZED_DATA", {"The section contains initialized data."}},
    {0x00000080, "IMAGE_SCN_CNT_UNINITIALIZED_DATA", {"The section contains uninitialized data."}},
    {0x00000100, "IMAGE_SCN_LNK_OTHER", {}},
    {0x00000200, "IMAGE_SCN_LNK_INFO",
     {"The section contains comments or other",
      "information.This is valid only for object",
      "files."}},
    {0x00000400, "IMAGE_SCN_LNK_OVER", {}},
    {0x00000800, "IMAGE_SCN_LNK_REMOVE",
     {"The section will not become part of the image.",
      "This is valid only for object files."}},
    {0x00001000, "IMAGE_SCN_LNK_COMDAT",
     {"The section contains COMDAT data. This is valid ",
      "only for object files."}},
    // Where winnt.h gives one bit two names, both are listed, as pefile
    // does; the second name's entry only names the bit.
    {0x00004000, "IMAGE_SCN_MEM_PROTECTED", {}},
    {0x00004000, "IMAGE_SCN_NO_DEFER_SPEC_EXC",
     {"Reset speculative exceptions handling bits in the",
      "TLB entries for this section."}},
    {0x00008000, "IMAGE_SCN_GPREL",
     {"The section contains data referenced through the",
      "global pointer."}},
    {0x00008000, "IMAGE_SCN_MEM_FARDATA", {}},
    {0x00010000, "IMAGE_SCN_MEM_SYSHEAP", {}},
    {0x00020000, "IMAGE_SCN_MEM_PURGEABLE", {}},
    {0x00020000, "IMAGE_SCN_MEM_16BIT", {}},
    {0x00040000, "IMAGE_SCN_MEM_LOCKED", {}},
    {0x00080000, "IMAGE_SCN_MEM_PRELOAD", {}},
    {0x00100000, "IMAGE_SCN_ALIGN_1BYTES",
     {"Align data on a 1-byte boundary. This is valid",
      "only for object files."}, kSectionAlignmentField},
    {0x00200000, "IMAGE_SCN_ALIGN_2BYTES",
     {"Align data on a 2-byte boundary. This is valid",
      "only for object files."}, kSectionAlignmentField},
    {0x00300000, "IMAGE_SCN_ALIGN_4BYTES",
     {"Align data on a 4-byte boundary. This is valid",
      "only for object files."}, kSectionAlignmentField},
    {0x00400000, "IMAGE_SCN_ALIGN_8BYTES",
     {"Align data on a 8-byte boundary. This is valid",
      "only for object files."}, kSectionAlignmentField},
    {0x00500000, "IMAGE_SCN_ALIGN_16BYTES",
     {"Align data on a 16-byte boundary. This is valid",
      "only for object files."}, kSectionAlignmentField},
    {0x00600000, "IMAGE_SCN_ALIGN_32BYTES",
     {"Align data on a 32-byte boundary. This is valid",
      "only for object files."}, kSectionAlignmentField},
    {0x00700000, "IMAGE_SCN_ALIGN_64BYTES",
     {"Align data on a 64-byte boundary. This is valid",
      "only for object files."}, kSectionAlignmentField},
    {0x00800000, "IMAGE_SCN_ALIGN_128BYTES",
     {"Align data on a 128-byte boundary. This is valid",
      "only for object files."}, kSectionAlignmentField},
    {0x00900000, "IMAGE_SCN_ALIGN_256BYTES",
     {"Align data on a 256-byte boundary. This is valid",
      "only for object files."}, kSectionAlignmentField},
    {0x00A00000, "IMAGE_SCN_ALIGN_512BYTES",
     {"Align data on a 512-byte boundary. This is valid",
      "only for object files."}, kSectionAlignmentField},
    {0x00B00000, "IMAGE_SCN_ALIGN_1024BYTES",
     {"Align data on a 1024-byte boundary. This is valid",
      "only for object files."}, kSectionAlignmentField},
    {0x00C00000, "IMAGE_SCN_ALIGN_2048BYTES",
     {"Align data on a 2048-byte boundary. This is valid",
      "only for object files."}, kSectionAlignmentField},
    {0x00D00000, "IMAGE_SCN_ALIGN_4096BYTES",
     {"Align data on a 4096-byte boundary. This is valid",
      "only for object files."}, kSectionAlignmentField},
    {0x00E00000, "IMAGE_SCN_ALIGN_8192BYTES",
     {"Align data on a 8192-byte boundary. This is valid",
      "only for object files."}, kSectionAlignmentField},
    {0x01000000, "IMAGE_SCN_LNK_NRELOC_OVFL",
     {"The section contains extended relocations. The",
      "count of relocations for the section exceeds the",
      "16 bits that is reserved for it in the section",
      "header. If the NumberOfRelocations field in the ",
      "section header is 0xffff, the actual relocation ",
      "count is stored in the VirtualAddress field of ",
      "the first relocation. It is an error if ",
      "IMAGE_SCN_LNK_NRELOC_OVFL is set and there ",
      "are fewer than 0xffff relocations in the section."}},
    {0x02000000, "IMAGE_SCN_MEM_DISCARDABLE", {"The section can be discarded as needed."}},
    {0x04000000, "IMAGE_SCN_MEM_NOT_CACHED", {"The section cannot be cached."}},
    {0x08000000, "IMAGE_SCN_MEM_NOT_PAGED", {"The section cannot be paged."}},
    {0x10000000, "IMAGE_SCN_MEM_SHARED", {"The section can be shared in memory."}},
    {0x20000000, "IMAGE_SCN_MEM_EXECUTE", {"The section can be executed as code."}},
    {0x40000000, "IMAGE_SCN_MEM_READ", {"The section can be read."}},
    {0x80000000, "IMAGE_SCN_MEM_WRITE", {"The section can be written to."}},
};


// Every entry but a value of the alignment field is a single bit: an entry
// applies when its bit is set.
constexpr bool SingleBitsOrAlignments(NamedValueTable table) {
    // Walks every entry. The first entry that is neither kind returns false, and the
    // static_asserts below turn that into a compile error.
    for (const NamedValue& entry : table) {
        // v & (v - 1) clears the lowest set bit, so the result is zero only when exactly one bit
        // was set: 0x0020 & 0x001F is 0 and passes, while 0x0030 & 0x002F is 0x0020 and fails.
        // Zero is excluded first, since 0 & (0 - 1) is also 0. A bit entry must also have no mask.
        bool bit = entry.value != 0 && (entry.value & (entry.value - 1)) == 0 && entry.mask == 0;
        // An alignment entry must carry exactly kSectionAlignmentField as its mask and have no
        // bits outside that field: 0x00A00000 passes, but 0x01000000 with that mask would fail.
        // Widening to uint64_t before applying ~ keeps the high 32 bits of a 64-bit value inside
        // the test.
        bool alignment = entry.mask == kSectionAlignmentField && (entry.value & ~uint64_t{kSectionAlignmentField}) == 0;
        if (!bit && !alignment) return false;
    }
    return true;
}
// Only the three flag tables are checked. The machine and subsystem tables hold codes such as
// 0x014C, which are not single bits and would fail. A new section, file or DLL entry that is
// neither kind stops the build here.
static_assert(SingleBitsOrAlignments(kSectionEntries));
static_assert(SingleBitsOrAlignments(kFileEntries));
static_assert(SingleBitsOrAlignments(kDllEntries));
// The section table's entry count, duplicate-bit and alignment entries included, must fit
// SetFlags::kCapacity. Adding entries past it fails at compile time rather than at run time.
static_assert(std::size(kSectionEntries) <= SetFlags::kCapacity);

}  // namespace

// Each table views one array above. The header's extern const declarations come first, so these
// constexpr objects keep external linkage and other files can use them, while the arrays
// themselves stay internal to this file.
constexpr NamedValueTable MachineRemarks{kMachineEntries};
constexpr NamedValueTable FileCharacteristicsRemarks{kFileEntries};
constexpr NamedValueTable SubsystemRemarks{kSubsystemEntries};
constexpr NamedValueTable DllCharacteristicsRemarks{kDllEntries};
constexpr NamedValueTable SectionCharacteristicsRemarks{kSectionEntries};

}  // namespace tabrix
