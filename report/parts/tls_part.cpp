// TLS DIRECTORY part: the IMAGE_TLS_DIRECTORY fields, pointer-sized as the
// layout read has them, then every callback up to the terminating zero,
// each with the RVA and the section it leads to.
#include <string>

#include "image/tls_directory.h"
#include "report/loader_remarks.h"
#include "report/part_printer.h"
#include "report/part_scopes.h"
#include "report/remark_tables.h"

namespace tabrix {

namespace {
// Characteristics holds only an alignment, in the bits a section's
// characteristics keep theirs in.
constexpr int kAlignmentShift = 20;
constexpr uint32_t kLargestAlignmentValue = 14;  // 8192 bytes

// Example: a field value of 5 gives 1 << 4, a 16-byte boundary, and 14 gives 8192. 0 means no
// alignment, and 15 or above names none. Any bit outside the field, including the high 32 bits of
// a 64-bit value, adds "reserved bits set".
std::string AlignmentRemark(uint64_t characteristics) {
    uint32_t value = (static_cast<uint32_t>(characteristics) & kSectionAlignmentField) >> kAlignmentShift;
    std::string remark;
    if (value == 0)
        remark = "no alignment given";
    else if (value > kLargestAlignmentValue)
        remark = "alignment value " + std::to_string(value) + " names no alignment";
    else
        remark = "align the data on a " + std::to_string(1u << (value - 1)) + "-byte boundary";
    if ((characteristics & ~uint64_t{kSectionAlignmentField}) != 0) remark += "; reserved bits set";
    return remark;
}
}  // namespace

// Prints the directory's fields, then the callback list. Truncation is reported before the fields
// when the directory is not mapped and after them when the file ends partway through.
void PrintTlsPart(PartPrinter& printer, CImageFile& image) {
    TlsDirectory tls = ReadTlsDirectory(image);
    printer.Present(tls.present);
    if (!tls.present) {
        printer.Note(AbsentDirectoryNote(image, IMAGE_DIRECTORY_ENTRY_TLS, "TLS directory"));
        return;
    }
    if (tls.directoryEnd == WalkEnd::NotMapped) printer.Truncated(WalkEndReason(tls.directoryEnd, "the TLS directory"));
    for (const FieldValue& field : tls.fields) {
        std::string_view name = field.field->name;
        if (name == "Characteristics")
            printer.Hex(name, field.value, AlignmentRemark(field.value));
        else if (field.field->kind == FieldKind::Address && field.value != 0)
            printer.Hex(name, field.value, VaRemark(image, field.value));
        else if (field.field->kind == FieldKind::Count)
            printer.Number(name, field.value);
        else
            printer.Hex(name, field.value);
    }
    if (tls.directoryEnd == WalkEnd::FileEnd) printer.Truncated(WalkEndReason(tls.directoryEnd, "the TLS directory"));
    // Without AddressOfCallBacks there is nothing to walk, so no callback list is opened.
    if (!HasField(tls.fields, "AddressOfCallBacks")) {
        return;
    }
    ListScope list(printer, "callbacks", "Callbacks");
    // "none" is printed only for a walk that completed and found no callbacks. An empty but cut
    // walk is explained by the Truncated row below instead.
    if (tls.callbacks.empty() && tls.callbacksEnd == WalkEnd::Complete) printer.Note("none");
    std::string label;
    for (size_t i = 0; i < tls.callbacks.size(); ++i) {
        if (!printer.RoomForEntry()) break;
        label = "Callback " + std::to_string(i + 1);
        printer.Hex("callback", tls.callbacks[i], VaRemark(image, tls.callbacks[i]), label);
    }
    if (tls.callbacksEnd != WalkEnd::Complete)
        printer.Truncated(WalkEndReason(tls.callbacksEnd, "the callback array", kMaxTlsCallbacks));
}

}  // namespace tabrix
