// EXCEPTION TABLE part: the RUNTIME_FUNCTION entries of an x64 image, one
// row each. For other machines the directory is shown and its layout is
// said not to be read. A table cut short is marked.
#include <algorithm>
#include <array>
#include <string>

#include "image/exception_table.h"
#include "report/loader_remarks.h"
#include "report/part_printer.h"
#include "report/part_scopes.h"
#include "report/text/text_columns.h"

namespace tabrix {

namespace {
// The last column has width 0, the same as the last column of the part's other tables.
constexpr Column kEntryColumns[] = {
    {"BeginAddress", "BeginAddress", 20},
    {"EndAddress", "EndAddress", 20},
    {"UnwindInfoAddress", "UnwindInfoAddress", 0},
};
// Entries are read this many at a time into one stack buffer of 1024 × 12 bytes, so a large table
// is never held whole.
constexpr uint32_t kChunkEntries = 1024;
}  // namespace

// The directory line prints before the machine test, so a non-x64 image still shows where its
// directory lies.
void PrintExceptionsPart(PartPrinter& printer, CImageFile& image) {
    ExceptionTable table = ReadExceptionTable(image);
    // The part counts as present when the directory has a nonzero RVA, whatever its size.
    printer.Present(table.directory.VirtualAddress != 0);
    std::string uncounted = UncountedDirectoryNote(image, IMAGE_DIRECTORY_ENTRY_EXCEPTION);
    if (!uncounted.empty()) printer.Note(uncounted);
    printer.Note("Directory at RVA " + HexNumber(table.directory.VirtualAddress) + ", Size " +
                 std::to_string(table.directory.Size));
    // The layout is read only for x64, so other machines end the part after the directory note.
    if (!table.layoutRead) {
        printer.Note("Machine " + HexNumber(image.m_fileHeader.Machine) +
                     " is not x64: the layout of its exception directory is not read.");
        return;
    }
    printer.Note(std::to_string(table.count) + " entries of 12 bytes (RUNTIME_FUNCTION)");
    if (table.leftoverBytes != 0)
        printer.Note("Size is not a multiple of 12: the last " + std::to_string(table.leftoverBytes) +
                     " bytes are not an entry.");
    // A table with no entries skips this check and prints as an empty table.
    if (table.count != 0 && !table.inFile) {
        printer.Truncated("the directory's RVA lies in no section");
        return;
    }

    // The listing is capped by kMaxRuntimeFunctions, whatever count Size gives.
    uint32_t wanted = std::min(table.count, kMaxRuntimeFunctions);
    uint32_t listed = 0;
    bool fileEnded = false;
    std::array<IMAGE_RUNTIME_FUNCTION_ENTRY, kChunkEntries> chunk;
    {
        // The table has no title when there are no entries.
        TableScope rows(printer, "", table.count == 0 ? "" : "Entries", kEntryColumns);
        while (listed < wanted && !fileEnded && printer.RoomForEntry()) {
            // For example, with 2500 wanted and 2048 already listed, the third read asks for
            // min(452, 1024) = 452 entries.
            uint32_t want = std::min(wanted - listed, kChunkEntries);
            uint32_t got = ReadRuntimeFunctions(image, table, listed, std::span(chunk.data(), want));
            // A short read means the file ended inside the table; no further read is tried.
            fileEnded = got < want;
            // listed grows only with rows actually printed, so when room runs out mid-chunk it
            // counts printed entries, not entries read.
            for (uint32_t i = 0; i < got && printer.RoomForEntry(); ++i, ++listed) {
                const Cell cells[] = {Cell::Hex(chunk[i].BeginAddress), Cell::Hex(chunk[i].EndAddress),
                                      Cell::Hex(chunk[i].UnwindInfoAddress)};
                printer.Row(cells);
            }
        }
    }
    // A file that ended takes precedence over the cap. The cap's note is skipped once the printer
    // has stopped, since it would take no more output.
    if (fileEnded)
        printer.Truncated("the file ends after entry " + std::to_string(listed));
    else if (listed < table.count && !printer.Stopped())
        printer.Truncated("the report lists at most " + std::to_string(kMaxRuntimeFunctions) + " entries");
}

}  // namespace tabrix
