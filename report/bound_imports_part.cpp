// BOUND IMPORT TABLE part: each bound import descriptor with its forwarder
// references. The directory's VirtualAddress is a file offset, and every
// OffsetModuleName counts from it.
#include <string>

#include "image/bound_imports.h"
#include "report/text_columns.h"
#include "report/loader_remarks.h"
#include "report/part_printer.h"

namespace tabrix {

namespace {
// With start 0xFFFFFFF0 and offset 0x20 the sum is 0x100000010, not a 32-bit wrap to 0x10.
std::string NameRemark(uint32_t start, uint16_t offset) {
    // A file offset: the directory's start plus the name's offset, 64-bit.
    return "the name at file offset " + HexNumber(uint64_t{start} + offset);
}

// Prints one descriptor's forwarder references as a list nested in its item; start serves only the
// names' offset remarks.
void PrintForwarderRefs(PartPrinter& printer, uint32_t start, const BoundImportDescriptor& d) {
    printer.BeginList("forwarder_refs", "Forwarder references");
    // "none" only for a walk that finished empty; an empty walk cut short gets the truncation mark
    // instead.
    if (d.forwarderRefs.empty() && d.forwarderRefsEnd == WalkEnd::Complete) printer.Note("none");
    std::string title;
    for (size_t j = 0; j < d.forwarderRefs.size(); ++j) {
        // Once the printer has no room, the remaining references are skipped.
        if (!printer.RoomForEntry()) break;
        const BoundForwarderRef& ref = d.forwarderRefs[j];
        title = "Forwarder reference " + std::to_string(j + 1);
        printer.BeginItem(title);
        printer.Hex("TimeDateStamp", ref.stored.TimeDateStamp);
        printer.Hex("OffsetModuleName", ref.stored.OffsetModuleName, NameRemark(start, ref.stored.OffsetModuleName));
        printer.Hex("Reserved", ref.stored.Reserved);
        printer.ImageText("name", ref.name);
        printer.EndItem();
    }
    // A walk that did not end Complete is marked after the references it did read.
    if (d.forwarderRefsEnd != WalkEnd::Complete)
        printer.Truncated(WalkEndReason(d.forwarderRefsEnd, "the forwarder references", kMaxBoundImportRecords));
    printer.EndList();
}
}  // namespace

// Reads the whole table first, then prints it; start is taken from the directory entry because
// every printed name offset counts from it.
void PrintBoundImportsPart(PartPrinter& printer, CImageFile& image) {
    BoundImports imports = ReadBoundImports(image);
    printer.BeginListPart("BOUND IMPORT TABLE", "bound_imports");
    const uint32_t start = image.DataDirectories()[IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT].VirtualAddress;
    // Without the directory only this note is printed; no descriptor, offset or truncation mark
    // appears.
    if (!imports.present) {
        printer.Note("The image has no bound imports: its data directory entry's VirtualAddress is 0.");
        printer.EndPart();
        return;
    }
    printer.Note("The directory starts at file offset " + HexNumber(start) + ", where its names' offsets count from.");
    std::string reason = WalkEndReason(imports.end, "the descriptor array", kMaxBoundImportRecords);
    // An empty array has no last descriptor to carry the mark, so the part carries it.
    if (imports.descriptors.empty() && !reason.empty()) printer.Truncated(reason);
    std::string title;
    for (size_t i = 0; i < imports.descriptors.size(); ++i) {
        // The same room check bounds the descriptors, each of which may add references of its own.
        if (!printer.RoomForEntry()) break;
        const BoundImportDescriptor& d = imports.descriptors[i];
        title = "Descriptor " + std::to_string(i + 1);
        printer.BeginItem(title);
        printer.Hex("TimeDateStamp", d.stored.TimeDateStamp);
        printer.Hex("OffsetModuleName", d.stored.OffsetModuleName, NameRemark(start, d.stored.OffsetModuleName));
        printer.Number("NumberOfModuleForwarderRefs", d.stored.NumberOfModuleForwarderRefs);
        printer.ImageText("name", d.name);
        // Printed before EndItem so that the references sit inside this descriptor's item.
        PrintForwarderRefs(printer, start, d);
        // The JSON array has no place of its own for the mark: the last
        // descriptor carries it.
        if (i + 1 == imports.descriptors.size() && !reason.empty() &&
            d.forwarderRefsEnd == WalkEnd::Complete)
            printer.Truncated(reason);
        printer.EndItem();
    }
    printer.EndPart();
}

}  // namespace tabrix
