/*
 * Holds the report's explanatory texts as one pool of lines and maps flag bits or field values
 * onto runs of that pool. Each table is a list of entries. An entry's key names a flag or a value,
 * and its firstLine and lineCount pick lines counted from that table's start in the pool.
 * Compile-time checks make the entries tile each table and the tables tile the pool in order.
 * FlagRemarks collects the entries a characteristics value turns on, FindSubsystemRemark finds the
 * entry for a subsystem value, and RemarkLinesOf turns an entry back into its lines.
 * DataDirectoryName indexes the pool's last run.
 */
#include "image/remark_tables.h"

namespace tabrix {

namespace {

// Where each table's lines start in the pool, and how many it has.
constexpr int32_t kFileLinesStart = 0, kFileLineCount = 27;
// Each start is the previous table's start plus its line count, which the static_asserts below
// check. Changing a table's texts means moving every later start.
constexpr int32_t kSubsystemLinesStart = 27, kSubsystemLineCount = 15;
constexpr int32_t kDllLinesStart = 42, kDllLineCount = 16;
constexpr int32_t kSectionLinesStart = 58, kSectionLineCount = 60;
// The directory names run from here to the pool's end, one line per directory index and no entry
// table.
constexpr int32_t kDirectoryNamesStart = 118;

}  // namespace

// The texts are the report's own wording, kept exactly, missing blanks
// after full stops and trailing blanks included.
constexpr std::array<std::string_view, kRemarkLineCount> RemarkLines = {
    // FileCharacteristicsRemarks
    "Relocation information was stripped from the file.",
    "The file must be loaded at its preferred base",
    "address. If the base address is not available,the",
    "loader reports an error.",
    "The file is executable (there are no unresolved",
    "external references).",
    "COFF line numbers were stripped from the file.",
    "COFF symbol table entries were stripped from file.",
    "Aggressively trim the working set. This value is",
    "obsolete as of Windows 2000.",
    "The application can handle addresses >2 GB.",
    "The bytes of the word are reversed. This flag is",
    "obsolete.",
    "The computer supports 32-bit words.",
    "Debugging information was removed and stored",
    "separately in another file.",
    "If the image is on removable media, copy it to",
    "and run it from the swap file.",
    "If the image is on the network, copy it to and",
    "run it from the swap file.",
    "The image is a system file.",
    "The image is a DLL file.While it is an executable",
    "file, it cannot be run directly.",
    "The file should be run only on a uniprocessor",
    "computer.",
    "The bytes of the word are reversed. This flag is",
    "obsolete.",
    // SubsystemRemarks
    "Unknown subsystem.",
    "No subsystem required (device drivers and native",
    "system processes).",
    "Windows graphical user interface (GUI) subsystem.",
    "Windows character-mode user interface (CUI)",
    "subsystem.",
    "OS/2 CUI subsystem.",
    "POSIX CUI subsystem.",
    "Windows CE system.",
    "Extensible Firmware Interface (EFI) application.",
    "EFI driver with boot services.",
    "EFI driver with run-time services.",
    "EFI ROM image.",
    "Xbox system.",
    "Boot application.",
    // DllCharacteristicsRemarks
    "The DLL can be relocated at load time.",
    "Code integrity checks are forced. If you set this",
    "flag and a section contains only uninitialized",
    "data, set the PointerToRawData member of",
    "IMAGE_SECTION_HEADER for that section to zero",
    "otherwise, the image will fail to load because the",
    "digital signature cannot be verified.",
    "The image is compatible with data execution",
    "prevention (DEP).",
    "The image is isolation aware, but should not be",
    "isolated.",
    "The image does not use structured exception handling",
    "(SEH). No handlers can be called in this image.",
    "Do not bind the image.",
    "A WDM driver.",
    "The image is terminal server aware.",
    // SectionCharacteristicsRemarks
    "The section should not be padded to the next",
    "boundary.",
    "The section contains executable code.",
    "The section contains initialized data.",
    "The section contains uninitialized data.",
    "The section contains comments or other",
    "information.This is valid only for object",
    "files.",
    "The section will not become part of the image.",
    "This is valid only for object files.",
    "The section contains COMDAT data. This is valid ",
    "only for object files.",
    "Reset speculative exceptions handling bits in the",
    "TLB entries for this section.",
    "The section contains data referenced through the",
    "global pointer.",
    "Align data on a 1-byte boundary. This is valid",
    "only for object files.",
    "Align data on a 2-byte boundary. This is valid",
    "only for object files.",
    "Align data on a 4-byte boundary. This is valid",
    "only for object files.",
    "Align data on a 8-byte boundary. This is valid",
    "only for object files.",
    "Align data on a 16-byte boundary. This is valid",
    "only for object files.",
    "Align data on a 32-byte boundary. This is valid",
    "only for object files.",
    "Align data on a 64-byte boundary. This is valid",
    "only for object files.",
    "Align data on a 128-byte boundary. This is valid",
    "only for object files.",
    "Align data on a 256-byte boundary. This is valid",
    "only for object files.",
    "Align data on a 512-byte boundary. This is valid",
    "only for object files.",
    "Align data on a 1024-byte boundary. This is valid",
    "only for object files.",
    "Align data on a 2048-byte boundary. This is valid",
    "only for object files.",
    "Align data on a 4096-byte boundary. This is valid",
    "only for object files.",
    "Align data on a 8192-byte boundary. This is valid",
    "only for object files.",
    "The section contains extended relocations. The",
    "count of relocations for the section exceeds the",
    "16 bits that is reserved for it in the section",
    "header. If the NumberOfRelocations field in the ",
    "section header is 0xffff, the actual relocation ",
    "count is stored in the VirtualAddress field of ",
    "the first relocation. It is an error if ",
    "IMAGE_SCN_LNK_NRELOC_OVFL is set and there ",
    "are fewer than 0xffff relocations in the section.",
    "The section can be discarded as needed.",
    "The section cannot be cached.",
    "The section cannot be paged.",
    "The section can be shared in memory.",
    "The section can be executed as code.",
    "The section can be read.",
    "The section can be written to.",
    // DataDirectoryNames
    "  Export Table",
    "  Import Table",
    "  Resource Table",
    "  Exception Table",
    "  Certificate Table ",
    "  Base Relocation Table",
    "  Debugging Information",
    "  Architecture-specific Data",
    "  Global Pointer Register",
    "  Thread Local Storage (TLS) Table",
    "  Load Configuration Tabl",
    "  Bound Import Table",
    "  Import Address Table",
    "  Delay Import Descriptor",
    "  COM Runtime Descriptor",
    "  Reserved",
};

namespace {

// Keys are single Characteristics bits, and firstLine is relative to kFileLinesStart. A bit with
// no entry, such as 0x0040, brings no remark.
constexpr RemarkEntry kFileEntries[] = {
    {0x0001, 0, 4},  {0x0002, 4, 2},  {0x0004, 6, 1},  {0x0008, 7, 1},  {0x0010, 8, 2},
    {0x0020, 10, 1}, {0x0080, 11, 2}, {0x0100, 13, 1}, {0x0200, 14, 2}, {0x0400, 16, 2},
    {0x0800, 18, 2}, {0x1000, 20, 1}, {0x2000, 21, 2}, {0x4000, 23, 2}, {0x8000, 25, 2},
};

// Keys are whole Subsystem values, matched only by equality. Values 4, 6, 8 and 15 have no entry.
constexpr RemarkEntry kSubsystemEntries[] = {
    {0, 0, 1},  {1, 1, 2},   {2, 3, 1},   {3, 4, 2},   {5, 6, 1},   {7, 7, 1},  {9, 8, 1},
    {10, 9, 1}, {11, 10, 1}, {12, 11, 1}, {13, 12, 1}, {14, 13, 1}, {16, 14, 1},
};

constexpr RemarkEntry kDllEntries[] = {
    {0x0040, 0, 1},  {0x0080, 1, 6},  {0x0100, 7, 2},  {0x0200, 9, 2},
    {0x0400, 11, 2}, {0x0800, 13, 1}, {0x2000, 14, 1}, {0x8000, 15, 1},
};

// At 31 entries this is the largest table. The static_assert on RemarkList::kCapacity is therefore
// enough for every table here.
constexpr RemarkEntry kSectionEntries[] = {
    {0x00000008, 0, 2},  {0x00000020, 2, 1},  {0x00000040, 3, 1},  {0x00000080, 4, 1},
    {0x00000200, 5, 3},  {0x00000800, 8, 2},  {0x00001000, 10, 2}, {0x00004000, 12, 2},
    {0x00008000, 14, 2},
    // The alignment field's values 1 to 14.
    {0x00100000, 16, 2}, {0x00200000, 18, 2}, {0x00300000, 20, 2}, {0x00400000, 22, 2},
    {0x00500000, 24, 2}, {0x00600000, 26, 2}, {0x00700000, 28, 2}, {0x00800000, 30, 2},
    {0x00900000, 32, 2}, {0x00A00000, 34, 2}, {0x00B00000, 36, 2}, {0x00C00000, 38, 2},
    {0x00D00000, 40, 2}, {0x00E00000, 42, 2},
    {0x01000000, 44, 9}, {0x02000000, 53, 1}, {0x04000000, 54, 1}, {0x08000000, 55, 1},
    {0x10000000, 56, 1}, {0x20000000, 57, 1}, {0x40000000, 58, 1}, {0x80000000, 59, 1},
};

// Every entry's lines follow its predecessor's and the last one ends the
// table, so no look-up can reach outside its table's lines.
template <size_t N>
constexpr bool LinesTileTable(const RemarkEntry (&entries)[N], int32_t lineCount) {
    // next is where the following entry must begin. Each entry must start exactly where the last
    // one ended and hold at least one line.
    int32_t next = 0;
    for (const RemarkEntry& entry : entries) {
        if (entry.firstLine != next || entry.lineCount < 1) return false;
        next += entry.lineCount;
    }
    // The runs must also end exactly at the table's line count. For kFileEntries the last entry
    // {0x8000, 25, 2} ends at 27.
    return next == lineCount;
}

// These fail the build when a table's entries leave gaps, overlap or run past its lines.
static_assert(LinesTileTable(kFileEntries, kFileLineCount));
static_assert(LinesTileTable(kSubsystemEntries, kSubsystemLineCount));
static_assert(LinesTileTable(kDllEntries, kDllLineCount));
static_assert(LinesTileTable(kSectionEntries, kSectionLineCount));
// These chain the tables end to end, so each table's lines lie inside the pool and no two tables
// share lines.
static_assert(kFileLinesStart + kFileLineCount == kSubsystemLinesStart);
static_assert(kSubsystemLinesStart + kSubsystemLineCount == kDllLinesStart);
static_assert(kDllLinesStart + kDllLineCount == kSectionLinesStart);
static_assert(kSectionLinesStart + kSectionLineCount == kDirectoryNamesStart);
static_assert(kDirectoryNamesStart + kDataDirectoryNameCount == kRemarkLineCount);
static_assert(std::size(kSectionEntries) < RemarkList::kCapacity);

}  // namespace

// A table pairs its entries with its pool start, and firstLine is added to that start on look-up.
constexpr RemarkTable FileCharacteristicsRemarks{kFileEntries, kFileLinesStart};
constexpr RemarkTable SubsystemRemarks{kSubsystemEntries, kSubsystemLinesStart};
constexpr RemarkTable DllCharacteristicsRemarks{kDllEntries, kDllLinesStart};
constexpr RemarkTable SectionCharacteristicsRemarks{kSectionEntries, kSectionLinesStart};

// A fixed-extent view over the pool's last run, which DataDirectoryName indexes.
constexpr std::span<const std::string_view, kDataDirectoryNameCount> DataDirectoryNames{
    RemarkLines.data() + kDirectoryNamesStart, kDataDirectoryNameCount};

std::span<const std::string_view> RemarkLinesOf(const RemarkTable& table, const RemarkEntry& entry) {
    return std::span<const std::string_view>(RemarkLines)
        .subspan(static_cast<size_t>(table.poolStart + entry.firstLine), static_cast<size_t>(entry.lineCount));
}

// Entries are added in table order, so the remarks follow the table and not the bit order within
// the value. At most one is added per entry, which the capacity assert bounds.
RemarkList FlagRemarks(const RemarkTable& table, uint32_t value) {
    RemarkList applying;
    for (const RemarkEntry& entry : table.entries) {
        // An entry counts as an alignment value when its key is nonzero and has no bits outside
        // kSectionAlignmentField. Such values are encodings that share bits, so a plain bit test
        // would misfire.
        bool alignmentValue = entry.key != 0 && (entry.key & ~kSectionAlignmentField) == 0;
        // For a value whose field is 0x00300000, only the entry keyed 0x00300000 applies, where a
        // bit test would also pick 0x00100000 and 0x00200000. A zero key never applies in the bit
        // test.
        bool applies = alignmentValue ? (value & kSectionAlignmentField) == entry.key : (value & entry.key) != 0;
        if (applies) applying.Add(&entry);
    }
    return applying;
}

// A linear search that returns the first entry whose key equals the value. A value with no entry,
// such as 4, gives nullptr.
const RemarkEntry* FindSubsystemRemark(uint32_t value) {
    for (const RemarkEntry& entry : SubsystemRemarks.entries) {
        if (entry.key == value) return &entry;
    }
    return nullptr;
}

// An index out of range gives an empty string_view rather than a label, so callers can't tell it
// apart from a missing name.
std::string_view DataDirectoryName(int index) {
    // The label table has 16 places; the optional header never asks for more.
    if (index < 0 || index >= kDataDirectoryNameCount) return {};
    return DataDirectoryNames[static_cast<size_t>(index)];
}

}  // namespace tabrix
