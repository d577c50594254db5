// CLR part: the .NET runtime header (IMAGE_COR20_HEADER), its flags with
// remarks, and the metadata root's version string.
#include "image/clr_header.h"
#include "report/loader_remarks.h"
#include "report/part_printer.h"
#include "report/part_scopes.h"

namespace tabrix {

namespace {
// Kept apart from the table below because EntryPointToken's remark tests this bit as well.
constexpr uint32_t COMIMAGE_FLAGS_NATIVE_ENTRYPOINT = 0x10;

// The flags printer names each bit set in Flags from these rows.
constexpr NamedValue kClrFlags[] = {
    {0x00000001, "COMIMAGE_FLAGS_ILONLY", "holds IL code only"},
    {0x00000002, "COMIMAGE_FLAGS_32BITREQUIRED", "runs only as a 32-bit process"},
    {0x00000004, "COMIMAGE_FLAGS_IL_LIBRARY", "an IL library"},
    {0x00000008, "COMIMAGE_FLAGS_STRONGNAMESIGNED", "signed with a strong name"},
    {COMIMAGE_FLAGS_NATIVE_ENTRYPOINT, "COMIMAGE_FLAGS_NATIVE_ENTRYPOINT", "the entry point is native code"},
    {0x00010000, "COMIMAGE_FLAGS_TRACKDEBUGDATA", "tracks debug data"},
    {0x00020000, "COMIMAGE_FLAGS_32BITPREFERRED", "prefers a 32-bit process"},
};

// Prints an RVA and size pair as a group whose key and title are both the field's name; the RVA is
// in hexadecimal and the size in decimal.
void PrintDirectory(PartPrinter& printer, const char* key, const IMAGE_DATA_DIRECTORY& directory) {
    GroupScope group(printer, key, key);
    printer.Hex("VirtualAddress", directory.VirtualAddress);
    printer.Number("Size", directory.Size);
}
}  // namespace

// Present and read are separate: the note depends only on present, the header's fields print only
// when the header was read, and any stop reason prints in every case.
void PrintClrPart(PartPrinter& printer, CImageFile& image) {
    ClrHeader clr = ReadClrHeader(image);
    printer.Present(clr.present);
    if (!clr.present) printer.Note(WithUncountedNote(image, IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR, "The image has no CLR header: it is not a .NET image."));
    if (clr.read) {
        const IMAGE_COR20_HEADER& header = clr.header;
        printer.Number("cb", header.cb, "the header's size in bytes");
        printer.Hex("MajorRuntimeVersion", header.MajorRuntimeVersion);
        printer.Hex("MinorRuntimeVersion", header.MinorRuntimeVersion);
        PrintDirectory(printer, "MetaData", header.MetaData);
        printer.Flags("Flags", header.Flags, kClrFlags);
        // The token's meaning depends on bit 0x10 of Flags. For example, Flags 0x11 has that bit
        // set, so the token is read as an RVA; Flags 0x1 does not, so it is read as a metadata
        // token.
        printer.Hex("EntryPointToken", header.EntryPointToken,
                    header.Flags & COMIMAGE_FLAGS_NATIVE_ENTRYPOINT ? "an RVA: the native entry point"
                                                                    : "the metadata token of the entry method");
        PrintDirectory(printer, "Resources", header.Resources);
        PrintDirectory(printer, "StrongNameSignature", header.StrongNameSignature);
        PrintDirectory(printer, "CodeManagerTable", header.CodeManagerTable);
        PrintDirectory(printer, "VTableFixups", header.VTableFixups);
        PrintDirectory(printer, "ExportAddressTableJumps", header.ExportAddressTableJumps);
        PrintDirectory(printer, "ManagedNativeHeader", header.ManagedNativeHeader);
        // The version string prints only when the metadata root was read, even though the header's
        // fields have printed.
        if (clr.metadataRead) printer.ImageText("metadata_version", clr.metadataVersion);
    }
    // A stop reason can follow either the fields or the absence note alone.
    if (clr.stop) printer.Truncated(clr.stop);
}

}  // namespace tabrix
