// RICH part: the Rich header's place, mask and checksum, then its entries
// (product, build, count) with the product's name where it is known.
#include "image/rich_header.h"
#include "report/part_printer.h"

namespace tabrix {

namespace {
// Product ids the Microsoft toolchain writes, by the names the published
// lists of Rich header ids give them. The number in a name is the tool's
// version: the tools numbered 800, 900, 1000 and 1400 and the compilers
// (Utc) numbered 1400, 1500, 1600 and 1900 come with Visual Studio 2005,
// 2008, 2010, and 2015 or later. Only ids seen in practice are listed.
constexpr NamedValue kRichProducts[] = {
    {0x0000, "Unknown"},
    {0x0001, "Import0"},
    {0x0078, "Linker800"},
    {0x007A, "Export800"},
    {0x007B, "Implib800"},
    {0x007C, "Cvtres800"},
    {0x007D, "Masm800"},
    {0x007E, "AliasObj800"},
    {0x0083, "Utc1500_C"},
    {0x0084, "Utc1500_CPP"},
    {0x0091, "Linker900"},
    {0x0092, "Export900"},
    {0x0093, "Implib900"},
    {0x0094, "Cvtres900"},
    {0x0095, "Masm900"},
    {0x0096, "AliasObj900"},
    {0x0097, "Resource"},
    {0x0098, "AliasObj1000"},
    {0x009A, "Cvtres1000"},
    {0x009B, "Export1000"},
    {0x009C, "Implib1000"},
    {0x009D, "Linker1000"},
    {0x009E, "Masm1000"},
    {0x00AA, "Utc1600_C"},
    {0x00AB, "Utc1600_CPP"},
    {0x00FD, "AliasObj1400"},
    {0x00FE, "Cvtpgd1400"},
    {0x00FF, "Cvtres1400"},
    {0x0100, "Export1400"},
    {0x0101, "Implib1400"},
    {0x0102, "Linker1400"},
    {0x0103, "Masm1400"},
    {0x0104, "Utc1900_C"},
    {0x0105, "Utc1900_CPP"},
    {0x0106, "Utc1900_CVTCIL_C"},
    {0x0107, "Utc1900_CVTCIL_CPP"},
    {0x0108, "Utc1900_LTCG_C"},
    {0x0109, "Utc1900_LTCG_CPP"},
    {0x010A, "Utc1900_LTCG_MSIL"},
    {0x010B, "Utc1900_POGO_I_C"},
    {0x010C, "Utc1900_POGO_I_CPP"},
    {0x010D, "Utc1900_POGO_O_C"},
    {0x010E, "Utc1900_POGO_O_CPP"},
};

constexpr Column kEntryColumns[] = {
    {"ProductId", "ProductId", 12},
    {"BuildNumber", "BuildNumber", 14},
    {"Count", "Count", 10},
    {"ProductId_name", "Product", 0},
};
}  // namespace

void PrintRichPart(PartPrinter& printer, CImageFile& image) {
    RichHeader rich = ReadRichHeader(image);
    printer.BeginPart("RICH HEADER", "rich_header");
    if (!rich.found) {
        printer.Note("The image has no Rich header before e_lfanew.");
        printer.EndPart();
        return;
    }
    printer.Hex("offset", rich.offset, "the file offset of \"DanS\"");
    printer.Hex("key", rich.key, "the mask every value is XORed with");
    printer.Hex("checksum_computed", rich.checksumComputed,
                rich.checksumComputed == rich.key ? "equals the key" : "differs from the key");
    printer.BeginTable("entries", "Entries", kEntryColumns);
    for (const RichEntry& entry : rich.entries) {
        if (!printer.RoomForEntry()) break;
        const NamedValue* product = FindNamedValue(kRichProducts, entry.ProductId);
        Cell cells[] = {
            Cell::Hex(entry.ProductId),
            Cell::Number(entry.BuildNumber),
            Cell::Number(entry.Count),
            product ? Cell::Text(product->name) : Cell::Absent(),
        };
        printer.Row(cells);
    }
    printer.EndTable();
    if (rich.stop) printer.Truncated(rich.stop);
    printer.EndPart();
}

}  // namespace tabrix
