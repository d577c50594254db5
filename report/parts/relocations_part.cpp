// BASE RELOCATIONS part: each block of the base relocation directory with
// its page, its size and its entries counted by type, then the entries
// themselves (the text folds runs of one type into a line; JSON lists
// every entry, padding included). Where the walk stopped early is marked.
#include <array>
#include <string>

#include "image/base_relocations.h"
#include "report/loader_remarks.h"
#include "report/part_printer.h"
#include "report/part_scopes.h"
#include "report/text/text_columns.h"

namespace tabrix {

namespace {

// winnt.h's IMAGE_REL_BASED_ names without their prefix; 11 to 15 have none.
constexpr NamedValue kRelocationTypes[kRelocationTypeCount] = {
    {0, "ABSOLUTE", "padding: no fix-up"},
    {1, "HIGH", "high 16 bits of a 32-bit address"},
    {2, "LOW", "low 16 bits of a 32-bit address"},
    {3, "HIGHLOW", "a 32-bit address"},
    {4, "HIGHADJ", "high 16 bits, adjusted; the next entry is its parameter"},
    {5, "MACHINE_SPECIFIC_5", "machine-specific"},
    {6, "RESERVED", "reserved"},
    {7, "MACHINE_SPECIFIC_7", "machine-specific"},
    {8, "MACHINE_SPECIFIC_8", "machine-specific"},
    {9, "MACHINE_SPECIFIC_9", "machine-specific"},
    {10, "DIR64", "a 64-bit address"},
    {11, "TYPE_11", "not defined"},
    {12, "TYPE_12", "not defined"},
    {13, "TYPE_13", "not defined"},
    {14, "TYPE_14", "not defined"},
    {15, "TYPE_15", "not defined"},
};

// Columns of a block's entries table: JSON keys, text headings and text widths.
constexpr Column kEntryColumns[] = {
    {"type", "Type", 6},
    {"type_name", "Name", 20},
    {"parameter", "Parameter", 12},
    {"offset", "Offset in page", 0, true},
};

// There is text only for the stops that end a walk early. Any other stop, such as None, End or
// Leftover, gets an empty reason.
const char* StopReason(RelocationStop stop) {
    switch (stop) {
        case RelocationStop::BlockTooSmall: return "SizeOfBlock is below 8; the walk ends here";
        case RelocationStop::PastDirectory: return "the block runs past the directory; the walk ends here";
        case RelocationStop::NotInFile: return "the next block's RVA lies in no section; the walk ends here";
        case RelocationStop::FileEnd: return "the file ends inside the directory";
        case RelocationStop::Cap: return "the walk's cap of blocks or entries is reached";
        default: return "";
    }
}

void PrintBlock(PartPrinter& printer, const BaseRelocationBlock& block, uint32_t number) {
    std::string title = "Block " + std::to_string(number);
    ItemScope item(printer, title);
    printer.Hex("VirtualAddress", block.header.VirtualAddress);
    printer.Number("SizeOfBlock", block.header.SizeOfBlock);
    bool parameterMissing = false;
    // FixupsOf pairs each HIGHADJ with its parameter. It sets parameterMissing when the block ends
    // between the two.
    const std::vector<RelocationFixup> fixups = FixupsOf(block, parameterMissing);
    // A HIGHADJ and its parameter are one fix-up, counted once.
    printer.Number("entry_count", fixups.size());

    // One counter per type, indexed by RelocationType. kRelocationTypes is indexed the same way,
    // because entry i holds value i, so kRelocationTypes[type] is that type's row.
    std::array<uint64_t, kRelocationTypeCount> counts{};
    for (const RelocationFixup& fixup : fixups) ++counts[RelocationType(fixup.entry)];
    {
        // An empty block gets no heading, and then no type lines are printed either.
        GroupScope group(printer, "type_counts", fixups.empty() ? "" : "Entries by type");
        // Only types that occur are printed, in type order. A block of three DIR64 fix-ups and one
        // ABSOLUTE pad gives the two lines ABSOLUTE 1 and DIR64 3.
        for (const NamedValue& type : kRelocationTypes)
            if (counts[type.value] != 0) printer.Number(type.name, counts[type.value], type.remark.First());
    }

    {
        TableScope table(printer, "entries", fixups.empty() ? "" : "Entries", kEntryColumns);
        for (const RelocationFixup& fixup : fixups) {
            // The ceiling cuts only the rows. entry_count and the type counts above still cover
            // every fix-up.
            if (!printer.RoomForEntry()) break;
            uint32_t type = RelocationType(fixup.entry);
            const Cell cells[] = {Cell::Number(type), Cell::Text(kRelocationTypes[type].name),
                                  fixup.hasParameter ? Cell::Hex(fixup.parameter) : Cell::Absent(),
                                  Cell::Hex(RelocationOffset(fixup.entry))};
            printer.Row(cells);
        }
    }
    // At most one mark is printed: the block's own stop wins over a missing HIGHADJ parameter.
    if (block.stop != RelocationStop::None)
        printer.Truncated(StopReason(block.stop));
    else if (parameterMissing)
        printer.Truncated("the block ends right after a HIGHADJ, without its parameter");
}

}  // namespace

void PrintRelocationsPart(PartPrinter& printer, CImageFile& image) {
    CBaseRelocationWalk walk(image);
    const IMAGE_DATA_DIRECTORY& directory = walk.Directory();
    printer.Present(directory.VirtualAddress != 0);
    std::string uncounted = UncountedDirectoryNote(image, IMAGE_DIRECTORY_ENTRY_BASERELOC);
    if (!uncounted.empty()) printer.Note(uncounted);
    printer.Note("Directory at RVA " + HexNumber(directory.VirtualAddress) + ", Size " + std::to_string(directory.Size));

    BaseRelocationBlock block;
    uint32_t number = 0;
    bool stopMarked = false;
    // Blocks are numbered from 1 in walk order. The loop ends at the printer's ceiling as well as
    // at the walk's end.
    while (!printer.Stopped() && printer.RoomForEntry() && walk.Next(block)) {
        PrintBlock(printer, block, ++number);
        // This is overwritten on each block, so it tells whether the last block printed, the one
        // the walk stopped on, already carries the stop. That keeps the stop from being reported
        // twice.
        stopMarked = block.stop != RelocationStop::None;
    }
    RelocationStop stop = walk.Stop();
    // A tail shorter than a block header is noted, not marked truncated, and the byte count is
    // taken from walk.Remaining().
    if (stop == RelocationStop::Leftover) {
        printer.Note(std::to_string(walk.Remaining()) + " bytes at the directory's end are too few for a block");
    } else if (stop != RelocationStop::None && stop != RelocationStop::End && !stopMarked) {
        // A stop no block carries: the list says so (JSON: the part's "truncated").
        printer.Truncated(std::string(StopReason(stop)) + " (at RVA " + HexNumber(walk.StopRva()) + ")");
    }
    // "No blocks." is printed only when the walk ended normally without yielding a single block.
    if (number == 0 && stop == RelocationStop::End) printer.Note("No blocks.");
}

}  // namespace tabrix
