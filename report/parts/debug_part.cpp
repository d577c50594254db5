// DEBUG part: every IMAGE_DEBUG_DIRECTORY entry, its CodeView record
// (RSDS or NB10) taken apart and any other payload as hexadecimal.
#include <string>

#include "image/debug_directory.h"
#include "report/loader_remarks.h"
#include "report/part_printer.h"
#include "report/part_scopes.h"
#include "report/time_stamps.h"

namespace tabrix {

namespace {
// This value matches the REPRO row of the table below. It marks every time stamp in the image as a
// hash.
constexpr uint32_t kDebugTypeRepro = 16;

// IMAGE_DEBUG_TYPE_* as winnt.h names them.
constexpr NamedValue kDebugTypes[] = {
    {0, "UNKNOWN", "unknown"},
    {1, "COFF", "COFF symbols"},
    {2, "CODEVIEW", "CodeView: where the PDB is"},
    {3, "FPO", "frame pointer omission data"},
    {4, "MISC", "the DBG file's name"},
    {5, "EXCEPTION", "a copy of the exception table"},
    {6, "FIXUP", "fixups"},
    {7, "OMAP_TO_SRC", "map from image to source addresses"},
    {8, "OMAP_FROM_SRC", "map from source to image addresses"},
    {9, "BORLAND", "Borland debug data"},
    {10, "RESERVED10", "reserved"},
    {11, "CLSID", "a CLSID"},
    {12, "VC_FEATURE", "counts of compiler features used"},
    {13, "POGO", "profile-guided optimisation data"},
    {14, "ILTCG", "built by incremental link-time code generation"},
    {15, "MPX", "Intel MPX"},
    {16, "REPRO", "a reproducible build: the stamp is a hash"},
    {17, "EMBEDDED_PORTABLE_PDB", "an embedded portable PDB"},
    {19, "PDBCHECKSUM", "the PDB's checksum"},
    {20, "EX_DLLCHARACTERISTICS", "more DLL characteristics"},
};

// Only called when a CodeView record was found. An RSDS record shows its GUID; any other kind is
// shown with NB10's Offset and Signature. Age and the path print for both.
void PrintCodeView(PartPrinter& printer, const CodeViewRecord& record) {
    GroupScope group(printer, "codeview", "CodeView record");
    if (record.kind == CodeViewRecord::Kind::Rsds) {
        printer.Text("CvSignature", "RSDS");
        printer.Text("Guid", FormatGuid(record.Guid));
    } else {
        printer.Text("CvSignature", "NB10");
        printer.Hex("Offset", record.Offset);
        printer.Hex("Signature", record.Signature);
    }
    printer.Hex("Age", record.Age);
    printer.ImageText("PdbFileName", record.PdbFileName);
    // The path shown stops at the payload's end, so it may be incomplete.
    if (record.pathUnterminated) printer.Truncated("the path has no NUL before the payload's end");
}

// The index is one-based as the caller passes it. The reproducible flag only changes the remark on
// TimeDateStamp.
void PrintEntry(PartPrinter& printer, const DebugEntry& entry, size_t index, bool reproducible) {
    const IMAGE_DEBUG_DIRECTORY& directory = entry.directory;
    ItemScope item(printer, "Entry " + std::to_string(index));
    printer.Hex("Characteristics", directory.Characteristics);
    PrintTimeDateStamp(printer, "TimeDateStamp", directory.TimeDateStamp,
                       reproducible ? "a hash of the build's inputs, not a time; read as a date" : "");
    printer.Hex("MajorVersion", directory.MajorVersion);
    printer.Hex("MinorVersion", directory.MinorVersion);
    printer.Enum("Type", directory.Type, kDebugTypes);
    printer.Number("SizeOfData", directory.SizeOfData);
    printer.Hex("AddressOfRawData", directory.AddressOfRawData);
    printer.Hex("PointerToRawData", directory.PointerToRawData);
    // There are three cases. A payload outside the file gets a note, but only when SizeOfData says
    // there is something to miss. A recognised CodeView record is taken apart. Anything else is
    // shown as raw bytes.
    if (!entry.payloadInFile) {
        if (directory.SizeOfData != 0) printer.Note("The payload is not in the file.");
    } else if (entry.codeView.kind != CodeViewRecord::Kind::None) {
        PrintCodeView(printer, entry.codeView);
    } else {
        printer.Bytes("payload", entry.payload);
        // A cut payload whose size equals the cap was cut by the report; any shorter cut payload
        // was cut by the file's end.
        if (entry.payloadCut)
            printer.Truncated(entry.payload.size() == kMaxDebugPayload ? "payload shown up to 1024 bytes"
                                                                       : "the file ends inside the payload");
    }
}
}  // namespace

// The whole entry list is scanned for REPRO before any entry prints, so entries listed before the
// REPRO entry also get the hash remark.
void PrintDebugPart(PartPrinter& printer, CImageFile& image) {
    DebugDirectory debug = ReadDebugDirectory(image);
    // A REPRO entry says the image's stamps hash its inputs: none is a time.
    bool reproducible = false;
    for (const DebugEntry& entry : debug.entries) reproducible |= entry.directory.Type == kDebugTypeRepro;
    printer.Present(debug.present);
    if (!debug.present) printer.Note(WithUncountedNote(image, IMAGE_DIRECTORY_ENTRY_DEBUG, "The image has no debug directory."));
    else if (!debug.mapped) printer.Note("The debug directory's RVA lies in no section.");
    // Stops when the printer has no room. The directory's own stop reason still prints after the
    // loop.
    for (size_t i = 0; i < debug.entries.size() && printer.RoomForEntry(); ++i)
        PrintEntry(printer, debug.entries[i], i + 1, reproducible);
    // The reader's stop reason is printed as given.
    if (debug.stop) printer.Truncated(debug.stop);
}

}  // namespace tabrix
