// OVERLAY part: the bytes behind the image's end (see image_overlay.h for
// where that is), with the terms the end was taken from, the overlay's
// entropy and its first bytes.
#include "image/image_overlay.h"
#include "report/part_printer.h"
#include "report/part_scopes.h"

namespace tabrix {

void PrintOverlayPart(PartPrinter& printer, CImageFile& image) {
    ImageOverlay overlay = ReadImageOverlay(image);
    printer.Hex("offset", overlay.offset);
    printer.Number("size", overlay.size, overlay.size == 0 ? "no overlay" : "");
    printer.Real("entropy", overlay.entropy, 4);
    printer.Bytes("first_bytes", overlay.firstBytes);
    {
        GroupScope group(printer, "image_end", "Where the image ends");
        printer.Hex("SizeOfHeaders", overlay.headersEnd, "the file offset where the headers end");
        printer.Hex("sections_end", overlay.sectionsEnd, "PointerToRawData + SizeOfRawData, largest");
        printer.Hex("symbols_end", overlay.symbolsEnd, "COFF symbol table and string table");
        printer.Hex("certificates_end", overlay.certificatesEnd, "certificate table");
        printer.Hex("end", overlay.imageEnd, overlay.imageEnd > overlay.fileSize ? "past the end of the file" : "");
    }
    printer.Number("file_size", overlay.fileSize);
}

}  // namespace tabrix
