#include "report/optional_parts.h"

#include "image/report_sections.h"

namespace tabrix {

// Each part's walk and print, in its own file.
void PrintResourcesPart(PartPrinter& printer, CImageFile& image);
void PrintVersionPart(PartPrinter& printer, CImageFile& image);
void PrintManifestPart(PartPrinter& printer, CImageFile& image);
void PrintDebugPart(PartPrinter& printer, CImageFile& image);
void PrintRichPart(PartPrinter& printer, CImageFile& image);
void PrintChecksumPart(PartPrinter& printer, CImageFile& image);
void PrintCertificatesPart(PartPrinter& printer, CImageFile& image);
void PrintClrPart(PartPrinter& printer, CImageFile& image);
void PrintTlsPart(PartPrinter& printer, CImageFile& image);
void PrintLoadConfigPart(PartPrinter& printer, CImageFile& image);
void PrintDelayImportsPart(PartPrinter& printer, CImageFile& image);
void PrintBoundImportsPart(PartPrinter& printer, CImageFile& image);
void PrintRelocationsPart(PartPrinter& printer, CImageFile& image);
void PrintExceptionsPart(PartPrinter& printer, CImageFile& image);
void PrintSectionInfoPart(PartPrinter& printer, CImageFile& image);
void PrintOverlayPart(PartPrinter& printer, CImageFile& image);

namespace {
// Report order. A part joins with its print function once it is built.
constexpr OptionalPart kOptionalParts[] = {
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
};
}  // namespace

std::span<const OptionalPart> OptionalPartTable() { return kOptionalParts; }

uint32_t FullReportMask() {
    uint32_t mask = kAllSections;
    for (const OptionalPart& part : kOptionalParts)
        if (part.print) mask |= part.bit;
    return mask;
}

void PrintOptionalParts(PartPrinter& printer, CImageFile& image, uint32_t sections) {
    for (const OptionalPart& part : kOptionalParts) {
        if (printer.Stopped()) return;
        if ((sections & part.bit) && part.print) part.print(printer, image);
    }
}

}  // namespace tabrix
