// RICH part: the Rich header's place, mask and checksum, then its entries
// (product, build, count) with the product's name and toolset where they
// are known.
#include "image/rich_header.h"
#include "report/part_printer.h"
#include "report/part_scopes.h"
#include "report/rich_products.h"

namespace tabrix {

namespace {
// Columns of the entries table. The last two are filled only when FindRichProduct knows the
// product.
constexpr Column kEntryColumns[] = {
    {"ProductId", "ProductId", 12},
    {"BuildNumber", "BuildNumber", 14},
    {"Count", "Count", 10},
    {"ProductId_name", "Product", 22},
    {"toolset", "Toolset", 0},
};
}  // namespace

// When found, the header's offset, key and computed checksum are printed first, then the entries
// up to the printer's ceiling, then any reason the read stopped.
void PrintRichPart(PartPrinter& printer, CImageFile& image) {
    RichHeader rich = ReadRichHeader(image);
    printer.Present(rich.found);
    if (!rich.found) {
        printer.Note("The image has no Rich header before e_lfanew.");
        return;
    }
    printer.Hex("offset", rich.offset, "the file offset of \"DanS\"");
    printer.Hex("key", rich.key, "the mask every value is XORed with");
    // The remark records whether the computed checksum matches the key stored in the header.
    printer.Hex("checksum_computed", rich.checksumComputed,
                rich.checksumComputed == rich.key ? "equals the key" : "differs from the key");
    {
        TableScope table(printer, "entries", "Entries", kEntryColumns);
        for (const RichEntry& entry : rich.entries) {
            if (!printer.RoomForEntry()) break;
            // An unknown product leaves both of its cells absent, and a known product with an
            // empty toolset leaves only that cell absent.
            const RichProduct* product = FindRichProduct(entry.ProductId);
            Cell cells[] = {
                Cell::Hex(entry.ProductId),
                Cell::Number(entry.BuildNumber),
                Cell::Number(entry.Count),
                product ? Cell::Text(product->name) : Cell::Absent(),
                product && !product->toolset.empty() ? Cell::Text(product->toolset) : Cell::Absent(),
            };
            printer.Row(cells);
        }
    }
    // When the reader set a stop reason, it becomes the part's truncation mark.
    if (rich.stop) printer.Truncated(rich.stop);
}

}  // namespace tabrix
