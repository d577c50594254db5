// VERSION part: every RT_VERSION leaf of the resource tree decoded, in tree
// order: VS_FIXEDFILEINFO, each StringFileInfo table's strings and the
// VarFileInfo translations.
#include <cstdio>
#include <string>

#include "image/resource_tree.h"
#include "image/version_info.h"
#include "report/language_names.h"
#include "report/loader_remarks.h"
#include "report/part_printer.h"
#include "report/part_scopes.h"

namespace tabrix {

namespace {

// RT_VERSION's numeric type ID, the resource type FindResourceLeaves is asked for.
constexpr uint32_t kRtVersion = 16;

// Bits of dwFileFlags for printer.Flags, one bit per entry; together the six entries cover 0x3F.
constexpr NamedValue kFileFlags[] = {
    {0x01, "VS_FF_DEBUG", "Debug build"},
    {0x02, "VS_FF_PRERELEASE", "Pre-release version"},
    {0x04, "VS_FF_PATCHED", "Patched: differs from the standard file of this version"},
    {0x08, "VS_FF_PRIVATEBUILD", "Private build"},
    {0x10, "VS_FF_INFOINFERRED", "Version information made up at build time"},
    {0x20, "VS_FF_SPECIALBUILD", "Special build"},
};

// Whole dwFileOS values for printer.Enum. The high word names the base system and the low word the
// windowing layer, so 0x40004 is VOS_NT with VOS__WINDOWS32 and 0x10001 is VOS_DOS with
// VOS__WINDOWS16.
constexpr NamedValue kFileOs[] = {
    {0x00000, "VOS_UNKNOWN", "Operating system unknown"},
    {0x00001, "VOS__WINDOWS16", "16-bit Windows"},
    {0x00002, "VOS__PM16", "16-bit Presentation Manager"},
    {0x00003, "VOS__PM32", "32-bit Presentation Manager"},
    {0x00004, "VOS__WINDOWS32", "32-bit Windows"},
    {0x10000, "VOS_DOS", "MS-DOS"},
    {0x10001, "VOS_DOS_WINDOWS16", "16-bit Windows on MS-DOS"},
    {0x10004, "VOS_DOS_WINDOWS32", "32-bit Windows on MS-DOS"},
    {0x20000, "VOS_OS216", "16-bit OS/2"},
    {0x20002, "VOS_OS216_PM16", "16-bit Presentation Manager on 16-bit OS/2"},
    {0x30000, "VOS_OS232", "32-bit OS/2"},
    {0x30003, "VOS_OS232_PM32", "32-bit Presentation Manager on 32-bit OS/2"},
    {0x40000, "VOS_NT", "Windows NT"},
    {0x40004, "VOS_NT_WINDOWS32", "Windows NT, Win32 interface"},
};

// Values of dwFileType for printer.Enum; 6 has no entry.
constexpr NamedValue kFileTypes[] = {
    {0, "VFT_UNKNOWN", "File type unknown"},
    {1, "VFT_APP", "Application"},
    {2, "VFT_DLL", "Dynamic-link library"},
    {3, "VFT_DRV", "Device driver"},
    {4, "VFT_FONT", "Font"},
    {5, "VFT_VXD", "Virtual device"},
    {7, "VFT_STATIC_LIB", "Static-link library"},
};

std::string DottedVersion(const char* what, uint32_t ms, uint32_t ls) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %u.%u.%u.%u", what, ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
    return text;
}

void PrintFixedFileInfo(PartPrinter& printer, const VS_FIXEDFILEINFO& fixed) {
    GroupScope group(printer, "VS_FIXEDFILEINFO", "VS_FIXEDFILEINFO");
    // The remark stays empty when the signature matches, so only a mismatch gets a remark.
    printer.Hex("Signature", fixed.dwSignature, fixed.dwSignature == 0xFEEF04BD ? "" : "Not 0XFEEF04BD");
    printer.Hex("StrucVersion", fixed.dwStrucVersion);
    // The MS row carries the dotted form built from both halves, so the LS row that follows needs
    // no remark.
    printer.Hex("FileVersionMS", fixed.dwFileVersionMS,
                DottedVersion("File version", fixed.dwFileVersionMS, fixed.dwFileVersionLS));
    printer.Hex("FileVersionLS", fixed.dwFileVersionLS);
    printer.Hex("ProductVersionMS", fixed.dwProductVersionMS,
                DottedVersion("Product version", fixed.dwProductVersionMS, fixed.dwProductVersionLS));
    printer.Hex("ProductVersionLS", fixed.dwProductVersionLS);
    printer.Hex("FileFlagsMask", fixed.dwFileFlagsMask);
    // dwFileFlags is printed whole, without masking it by dwFileFlagsMask.
    printer.Flags("FileFlags", fixed.dwFileFlags, kFileFlags);
    printer.Enum("FileOS", fixed.dwFileOS, kFileOs);
    printer.Enum("FileType", fixed.dwFileType, kFileTypes);
    printer.Hex("FileSubtype", fixed.dwFileSubtype);
    printer.Hex("FileDateMS", fixed.dwFileDateMS);
    printer.Hex("FileDateLS", fixed.dwFileDateLS);
}

void PrintStringTables(PartPrinter& printer, const VersionInfo& info) {
    ListScope list(printer, "StringFileInfo", "StringFileInfo");
    for (const VersionStringTable& table : info.stringTables) {
        // Checked before each table, so a stopped printer opens no new item.
        if (printer.Stopped()) break;
        ItemScope item(printer, "StringTable");
        printer.ConvertedText("LangID", table.key.text, table.key.bytes);
        // A list in file order: keys repeat, and come from the image.
        {
            // The braces close this list before Truncated runs. A table's cut note then lands in
            // its StringTable item after the strings, not inside the list.
            ListScope strings(printer, "strings", {});
            for (const VersionString& string : table.strings) {
                // Stops listing strings once the printer has no room for another entry.
                if (!printer.RoomForEntry()) break;
                printer.KeyedText(string.key.text, string.key.bytes, string.value.text, string.value.bytes);
            }
        }
        if (!table.cut.empty()) printer.Truncated(table.cut);
    }
}

void PrintTranslations(PartPrinter& printer, const VersionInfo& info) {
    GroupScope group(printer, "VarFileInfo", "VarFileInfo");
    ListScope translations(printer, "Translation", "Translation");
    // Each pair a list of two in JSON, as [language ID, code page].
    for (const auto& [language, codePage] : info.translations) {
        if (!printer.RoomForEntry()) break;
        // An unnamed list for each pair; its two unnamed Hex values become its two elements.
        ListScope pair(printer, {}, {});
        // The language ID carries its name from LanguageName as the remark.
        printer.Hex({}, language, LanguageName(language), "LangID");
        printer.Hex({}, codePage, {}, "CodePage");
    }
}

}  // namespace

void PrintVersionPart(PartPrinter& printer, CImageFile& image) {
    ResourceLeaves found = FindResourceLeaves(image, kRtVersion);
    // A cut tree walk may have missed what it looks for: present, and cut.
    printer.Present(!found.leaves.empty() || found.truncated);
    // With no leaves but a cut walk, both this note and the cut note at the end appear.
    if (found.leaves.empty()) printer.Note(WithUncountedNote(image, IMAGE_DIRECTORY_ENTRY_RESOURCE, "The image has no version information."));
    for (const ResourceEntry& leaf : found.leaves) {
        if (printer.Stopped() || !printer.RoomForEntry()) break;
        // ReadVersionInfo decodes one leaf. Anything it could not read is described in info.cut,
        // which is reported after the parts it did read.
        VersionInfo info = ReadVersionInfo(image, leaf);
        ItemScope item(printer, "VS_VERSIONINFO");
        printer.Hex("OffsetToData", info.OffsetToData);
        printer.Number("Size", info.Size);
        // Each of the three children is printed only if the leaf holds it, always in this order.
        if (info.hasFixedFileInfo) PrintFixedFileInfo(printer, info.fixed);
        if (!info.stringTables.empty()) PrintStringTables(printer, info);
        if (info.hasVarFileInfo) PrintTranslations(printer, info);
        if (!info.cut.empty()) printer.Truncated(info.cut);
    }
    // The tree walk's cut note comes after every leaf that was printed.
    if (found.truncated) printer.Truncated(found.why);
}

}  // namespace tabrix
