// MANIFEST part: the text of every RT_MANIFEST leaf, in tree order, up to
// 64 KiB each.
#include "image/resource_tree.h"
#include "report/loader_remarks.h"
#include "report/part_printer.h"
#include "report/part_scopes.h"

namespace tabrix {

namespace {
constexpr uint32_t kRtManifest = 24;
// Manifests are a few KiB; a longer leaf is shown up to here.
constexpr uint32_t kManifestCap = 64 * 1024;
}  // namespace

void PrintManifestPart(PartPrinter& printer, CImageFile& image) {
    ResourceLeaves found = FindResourceLeaves(image, kRtManifest);
    // A cut tree walk may have missed what it looks for: present, and cut.
    printer.Present(!found.leaves.empty() || found.truncated);
    if (found.leaves.empty()) printer.Note(WithUncountedNote(image, IMAGE_DIRECTORY_ENTRY_RESOURCE, "The image has no manifest."));
    for (const ResourceEntry& leaf : found.leaves) {
        if (printer.Stopped() || !printer.RoomForEntry()) break;
        ResourceData data = ReadResourceData(image, leaf, kManifestCap);
        ItemScope item(printer, "Manifest");
        printer.Hex("OffsetToData", leaf.data.OffsetToData);
        printer.Number("Size", leaf.data.Size);
        printer.TextBlock("text", data.bytes);
        if (data.capped) printer.Truncated("the text is longer than 64 KiB: shown up to there");
        if (!data.cut.empty()) printer.Truncated(data.cut);
    }
    if (found.truncated) printer.Truncated(found.why);
}

}  // namespace tabrix
