// BOUND IMPORT TABLE part: each bound import descriptor with its forwarder
// references. The directory lies at its RVA, and every OffsetModuleName
// counts from it.
#include <string>

#include "image/bound_imports.h"
#include "report/text/text_columns.h"
#include "report/loader_remarks.h"
#include "report/part_printer.h"
#include "report/part_scopes.h"
#include "report/time_stamps.h"

namespace tabrix {

namespace {
// Adds the name's offset to the directory's RVA in 32 bits. For example, a directory at 0x2F0 with
// OffsetModuleName 0x20 gives the RVA 0x310.
std::string NameRemark(uint32_t start, uint16_t offset) {
    // The directory's RVA plus the name's offset, modulo 2^32 as every RVA sum.
    return "the name at RVA " + HexNumber(static_cast<uint32_t>(start + offset));
}

// A name that was read prints as image text under "name". Otherwise "name_nowhere" gives the RVA
// it was sought at, so the row never shows an empty name in place of one that could not be read.
void PrintName(PartPrinter& printer, uint32_t start, uint16_t offset, bool found, const std::string& name) {
    if (found)
        printer.ImageText("name", name);
    else
        printer.Text("name_nowhere", NowhereRemark(static_cast<uint32_t>(start + offset)));
}

// Prints "none" only when the walk completed with no references, so a list cut short before its
// first entry is not called empty.
void PrintForwarderRefs(PartPrinter& printer, uint32_t start, const BoundImportDescriptor& d) {
    ListScope list(printer, "forwarder_refs", "Forwarder references");
    if (d.forwarderRefs.empty() && d.forwarderRefsEnd == WalkEnd::Complete) printer.Note("none");
    std::string title;
    for (size_t j = 0; j < d.forwarderRefs.size(); ++j) {
        // Room is checked before the item opens, so the list never gets an item with no fields.
        if (!printer.RoomForEntry()) break;
        const BoundForwarderRef& ref = d.forwarderRefs[j];
        title = "Forwarder reference " + std::to_string(j + 1);
        ItemScope item(printer, title);
        PrintTimeDateStamp(printer, "TimeDateStamp", ref.stored.TimeDateStamp);
        printer.Hex("OffsetModuleName", ref.stored.OffsetModuleName, NameRemark(start, ref.stored.OffsetModuleName));
        printer.Hex("Reserved", ref.stored.Reserved);
        PrintName(printer, start, ref.stored.OffsetModuleName, ref.nameFound, ref.name);
    }
    // The walk's own end reason prints after the items, even when the loop stopped for lack of
    // room.
    if (d.forwarderRefsEnd != WalkEnd::Complete)
        printer.Truncated(WalkEndReason(d.forwarderRefsEnd, "the forwarder references", kMaxBoundImportRecords));
}
}  // namespace

// The start RVA comes from the data directory itself, because every OffsetModuleName, including
// those of forwarder references, counts from it.
void PrintBoundImportsPart(PartPrinter& printer, CImageFile& image) {
    BoundImports imports = ReadBoundImports(image);
    const uint32_t start = LoaderDirectory(image, IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT).VirtualAddress;
    printer.Present(imports.present);
    if (!imports.present) {
        printer.Note(AbsentDirectoryNote(image, IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT, "bound imports"));
        return;
    }
    printer.Note("The directory starts at RVA " + HexNumber(start) + ", where its names' offsets count from.");
    std::string reason = WalkEndReason(imports.end, "the descriptor array", kMaxBoundImportRecords);
    // With no descriptors the loop never runs, so neither view would otherwise give the array's
    // end reason; it prints here once for both.
    if (imports.descriptors.empty() && !reason.empty()) printer.Truncated(reason);
    std::string title;
    for (size_t i = 0; i < imports.descriptors.size(); ++i) {
        if (!printer.RoomForEntry()) break;
        const BoundImportDescriptor& d = imports.descriptors[i];
        title = "Descriptor " + std::to_string(i + 1);
        ItemScope item(printer, title);
        PrintTimeDateStamp(printer, "TimeDateStamp", d.stored.TimeDateStamp);
        printer.Hex("OffsetModuleName", d.stored.OffsetModuleName, NameRemark(start, d.stored.OffsetModuleName));
        printer.Number("NumberOfModuleForwarderRefs", d.stored.NumberOfModuleForwarderRefs);
        PrintName(printer, start, d.stored.OffsetModuleName, d.nameFound, d.name);
        // The text's array reason prints under the last descriptor only when that descriptor's own
        // references completed; otherwise their cut has already printed its reason there.
        PrintForwarderRefs(printer, start, d);
        // The text says why the array ended below its last descriptor;
        // JSON marks the part, whose list it is.
        if (i + 1 == imports.descriptors.size() && !reason.empty() &&
            d.forwarderRefsEnd == WalkEnd::Complete)
            printer.Only(View::Text).Truncated(reason);
    }
    // JSON gets the array's reason on the part, after the list of descriptors, and only when there
    // are descriptors, since the empty case printed it above.
    if (!imports.descriptors.empty() && !reason.empty()) printer.Only(View::Json).Truncated(reason);
}

}  // namespace tabrix
