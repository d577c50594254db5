/*
 * Lists every report part once, in report order, pairing each part's name and parts-mask bit with
 * the function that walks and prints it, and prints a chosen set of parts from that list. The
 * accessors hand out the whole list, or only the optional rows after the seven default ones.
 * FullReportMask gathers the bits of the rows that have a print function. PrintReportParts runs
 * the chosen rows' functions in list order. A compile-time check keeps the seven default parts at
 * the head of the list, and the printer's Stopped state ends the run between parts.
 */
#include "report/optional_parts.h"

#include "image/file_digests.h"

namespace tabrix {

// Each part's walk and print, in its own file.
void PrintFileInformationPart(PartPrinter& printer, CImageFile& image);
void PrintDosHeaderPart(PartPrinter& printer, CImageFile& image);
void PrintFileHeaderPart(PartPrinter& printer, CImageFile& image);
void PrintOptionalHeaderPart(PartPrinter& printer, CImageFile& image);
void PrintSectionHeadersPart(PartPrinter& printer, CImageFile& image);
void PrintExportTablePart(PartPrinter& printer, CImageFile& image);
void PrintImportTablePart(PartPrinter& printer, CImageFile& image);
void PrintResourcesPart(PartPrinter& printer, CImageFile& image);
void PrintVersionPart(PartPrinter& printer, CImageFile& image);
void PrintManifestPart(PartPrinter& printer, CImageFile& image);
void PrintDebugPart(PartPrinter& printer, CImageFile& image);
void PrintRichPart(PartPrinter& printer, CImageFile& image);
void PrintChecksumPart(PartPrinter& printer, CImageFile& image);
void PrintCertificatesPart(PartPrinter& printer, CImageFile& image);
// Its place among these declarations does not matter: only kReportParts decides where a part
// prints, and there signature is the last row.
void PrintSignaturePart(PartPrinter& printer, CImageFile& image);
void PrintClrPart(PartPrinter& printer, CImageFile& image);
void PrintTlsPart(PartPrinter& printer, CImageFile& image);
void PrintLoadConfigPart(PartPrinter& printer, CImageFile& image);
void PrintDelayImportsPart(PartPrinter& printer, CImageFile& image);
void PrintBoundImportsPart(PartPrinter& printer, CImageFile& image);
void PrintRelocationsPart(PartPrinter& printer, CImageFile& image);
void PrintExceptionsPart(PartPrinter& printer, CImageFile& image);
void PrintSectionInfoPart(PartPrinter& printer, CImageFile& image);
void PrintOverlayPart(PartPrinter& printer, CImageFile& image);
void PrintHashesPart(PartPrinter& printer, CImageFile& image);

namespace {
// The seven default parts come first, in file order (not the order of the
// bits).
constexpr size_t kDefaultPartCount = 7;

// Report order. A part joins with its print function once it is built.
constexpr ReportPart kReportParts[] = {
    {"info", kPartFileInformation, PrintFileInformationPart},
    {"dos", kPartDosHeader, PrintDosHeaderPart},
    {"file", kPartFileHeader, PrintFileHeaderPart},
    {"optional", kPartOptionalHeader, PrintOptionalHeaderPart},
    {"sections", kPartSectionHeaders, PrintSectionHeadersPart},
    {"exports", kPartExportTable, PrintExportTablePart},
    {"imports", kPartImportTable, PrintImportTablePart},
    {"resources", kPartResources, PrintResourcesPart},
    {"version", kPartVersion, PrintVersionPart},
    {"manifest", kPartManifest, PrintManifestPart},
    {"debug", kPartDebug, PrintDebugPart},
    {"rich", kPartRich, PrintRichPart},
    {"checksum", kPartChecksum, PrintChecksumPart},
    {"certificates", kPartCertificates, PrintCertificatesPart},
    {"clr", kPartClr, PrintClrPart},
    {"tls", kPartTls, PrintTlsPart},
    {"loadconfig", kPartLoadConfig, PrintLoadConfigPart},
    {"delayimports", kPartDelayImports, PrintDelayImportsPart},
    {"boundimports", kPartBoundImports, PrintBoundImportsPart},
    {"relocations", kPartRelocations, PrintRelocationsPart},
    {"exceptions", kPartExceptions, PrintExceptionsPart},
    {"sectioninfo", kPartSectionInfo, PrintSectionInfoPart},
    {"overlay", kPartOverlay, PrintOverlayPart},
    {"hashes", kPartHashes, PrintHashesPart},
    {"signature", kPartSignature, PrintSignaturePart},
};

// True when the bits of the first kDefaultPartCount rows OR together to exactly kDefaultParts. If
// a default row is moved below the seventh, its bit drops out of the union; if an optional row is
// moved into the first seven, its bit joins the union. Either way the static_assert below stops
// the build.
constexpr bool DefaultPartsLead() {
    uint32_t mask = 0;
    for (size_t i = 0; i < kDefaultPartCount; ++i) mask |= kReportParts[i].bit;
    return mask == kDefaultParts;
}
static_assert(DefaultPartsLead());
}  // namespace

std::span<const ReportPart> ReportPartTable() { return kReportParts; }

// The rows from the eighth on, starting with resources. These are exactly the optional parts only
// because DefaultPartsLead holds.
std::span<const ReportPart> OptionalPartTable() { return ReportPartTable().subspan(kDefaultPartCount); }

// A row whose print is nullptr adds no bit, so a part that is not yet built never joins the full
// mask, even though it has a name and a bit.
uint32_t FullReportMask() {
    uint32_t mask = 0;
    for (const ReportPart& part : kReportParts)
        if (part.print) mask |= part.bit;
    return mask;
}

// Output follows the table's order, not the order of the bits, and any bit in parts that no row
// carries is ignored.
void PrintReportParts(PartPrinter& printer, CImageFile& image, uint32_t parts) {
    // The file's digests ride the pass that takes the byte counts: taken
    // first, the two are one read of the file whichever part asks first.
    if (parts & kPartHashes) ImageFileDigests(image);
    for (const ReportPart& part : kReportParts) {
        // Tested before each part, so once the ceiling is reached no later part starts. A part
        // that is already running ends through its own Stopped checks.
        if (printer.Stopped()) return;
        // A chosen part with no print function prints nothing and does not fail.
        if ((parts & part.bit) && part.print) part.print(printer, image);
    }
}

}  // namespace tabrix
