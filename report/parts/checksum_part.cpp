// CHECKSUM part: the stored CheckSum beside the one computed the way the
// loader computes it. It says whether they match and nothing more.
#include "image/image_checksum.h"
#include "report/part_printer.h"

namespace tabrix {

void PrintChecksumPart(PartPrinter& printer, CImageFile& image) {
    ImageChecksum checksum = ComputeImageChecksum(image);
    printer.Hex("CheckSum", checksum.stored);
    printer.Hex("computed", checksum.computed,
                checksum.computed == checksum.stored ? "equals CheckSum" : "differs from CheckSum");
}

}  // namespace tabrix
