/*
 * Binds each report part to its short name, its heading and its parts-mask bit in one table kept
 * in report order, and prints a chosen set of parts from that table. The heading gives the text
 * banner, the JSON key, the text layout for the seven default parts and, for list parts, the JSON
 * list key. FindReportPart maps a name to a row, and FullReportMask and the span accessors read
 * the table. PrintReportParts walks the table in order and opens each chosen part through a
 * PartScope built from the row's heading, so the part walks never name themselves. A compile-time
 * check requires the first seven rows to be exactly the default parts.
 */
#include "report/part_table.h"

#include "image/file_digests.h"
#include "report/part_scopes.h"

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
// Its place among these declarations does not matter: only kReportParts decides report order, and
// there signature is the last row.
void PrintSignaturePart(PartPrinter& printer, CImageFile& image);
void PrintClrPart(PartPrinter& printer, CImageFile& image);
void PrintTlsPart(PartPrinter& printer, CImageFile& image);
void PrintLoadConfigPart(PartPrinter& printer, CImageFile& image);
void PrintDelayImportsPart(PartPrinter& printer, CImageFile& image);
void PrintBoundImportsPart(PartPrinter& printer, CImageFile& image);
void PrintRelocationsPart(PartPrinter& printer, CImageFile& image);
void PrintExceptionsPart(PartPrinter& printer, CImageFile& image);
void PrintSectionInfoPart(PartPrinter& printer, CImageFile& image);
void PrintSymbolsPart(PartPrinter& printer, CImageFile& image);
void PrintOverlayPart(PartPrinter& printer, CImageFile& image);
void PrintHashesPart(PartPrinter& printer, CImageFile& image);

namespace {
// The seven default parts come first, in file order (not the order of the
// bits).
constexpr size_t kDefaultPartCount = 7;

// Report order.
constexpr ReportPart kReportParts[] = {
    {"info", {"FILE INFORMATION", "file_information", TextForm::FileInformation}, kPartFileInformation,
     PrintFileInformationPart},
    {"dos", {"DOS HEADER", "dos_header", TextForm::DosHeader}, kPartDosHeader, PrintDosHeaderPart},
    {"file", {"FILE HEADER", "file_header", TextForm::FileHeader}, kPartFileHeader, PrintFileHeaderPart},
    {"optional", {"OPTIONAL HEADER", "optional_header", TextForm::OptionalHeader}, kPartOptionalHeader,
     PrintOptionalHeaderPart},
    {"sections", {"SECTION HEADER", "section_headers", TextForm::SectionHeaders, "sections"}, kPartSectionHeaders,
     PrintSectionHeadersPart},
    {"exports", {"EXPORT TABLE", "exports", TextForm::Exports}, kPartExportTable, PrintExportTablePart},
    {"imports", {"IMPORT TABLE", "imports", TextForm::Imports}, kPartImportTable, PrintImportTablePart},
    {"resources", {"RESOURCES", "resources"}, kPartResources, PrintResourcesPart},
    {"version", {"VERSION INFORMATION", "version_info", TextForm::Plain, "entries"}, kPartVersion, PrintVersionPart},
    {"manifest", {"MANIFEST", "manifests", TextForm::Plain, "entries"}, kPartManifest, PrintManifestPart},
    {"debug", {"DEBUG DIRECTORY", "debug_directory", TextForm::Plain, "entries"}, kPartDebug, PrintDebugPart},
    {"rich", {"RICH HEADER", "rich_header"}, kPartRich, PrintRichPart},
    {"checksum", {"CHECKSUM", "checksum"}, kPartChecksum, PrintChecksumPart},
    {"certificates", {"CERTIFICATES", "certificates", TextForm::Plain, "entries"}, kPartCertificates,
     PrintCertificatesPart},
    {"clr", {"CLR HEADER", "clr_header"}, kPartClr, PrintClrPart},
    {"tls", {"TLS DIRECTORY", "tls"}, kPartTls, PrintTlsPart},
    {"loadconfig", {"LOAD CONFIGURATION", "load_config"}, kPartLoadConfig, PrintLoadConfigPart},
    {"delayimports", {"DELAY IMPORT TABLE", "delay_imports", TextForm::Plain, "descriptors"}, kPartDelayImports,
     PrintDelayImportsPart},
    {"boundimports", {"BOUND IMPORT TABLE", "bound_imports", TextForm::Plain, "descriptors"}, kPartBoundImports,
     PrintBoundImportsPart},
    {"relocations", {"BASE RELOCATIONS", "relocations", TextForm::Plain, "blocks"}, kPartRelocations,
     PrintRelocationsPart},
    {"exceptions", {"EXCEPTION TABLE", "exceptions", TextForm::Plain, "functions"}, kPartExceptions,
     PrintExceptionsPart},
    {"sectioninfo", {"SECTION INFORMATION", "section_info", TextForm::Plain, "sections"}, kPartSectionInfo,
     PrintSectionInfoPart},
    {"symbols", {"COFF SYMBOL TABLE", "symbols", TextForm::Plain, "symbols"}, kPartSymbols, PrintSymbolsPart},
    {"overlay", {"OVERLAY", "overlay"}, kPartOverlay, PrintOverlayPart},
    {"hashes", {"HASHES", "hashes"}, kPartHashes, PrintHashesPart},
    {"signature", {"SIGNATURE", "signature"}, kPartSignature, PrintSignaturePart},
};

// True when the bits of the first kDefaultPartCount rows OR together to exactly kDefaultParts. A
// default row moved below the seventh drops its bit from the union, and an optional row moved into
// the first seven adds its bit. Either way the static_assert below stops the build.
constexpr bool DefaultPartsLead() {
    uint32_t mask = 0;
    for (size_t i = 0; i < kDefaultPartCount; ++i) mask |= kReportParts[i].bit;
    return mask == kDefaultParts;
}
static_assert(DefaultPartsLead());
}  // namespace

std::span<const ReportPart> ReportPartTable() { return kReportParts; }

// The rows from the eighth on, starting with resources. These are the optional parts only because
// DefaultPartsLead holds.
std::span<const ReportPart> OptionalPartTable() { return ReportPartTable().subspan(kDefaultPartCount); }

// ORs every row's bit with no test on the walk. Every row here has a walk, so none is left out of
// the full mask.
uint32_t FullReportMask() {
    uint32_t mask = 0;
    for (const ReportPart& part : kReportParts) mask |= part.bit;
    return mask;
}

// Matches either the row's short name or its JSON key, so "dos" and "dos_header" both give the DOS
// HEADER row. The first matching row in report order wins, and nullptr means that no row has that
// name or key.
const ReportPart* FindReportPart(std::string_view name) {
    for (const ReportPart& part : kReportParts)
        if (name == part.name || name == part.heading.key) return &part;
    return nullptr;
}

// Prints the chosen parts in table order, whatever the order of their bits. Any bit in parts that
// no row carries is ignored.
void PrintReportParts(PartPrinter& printer, CImageFile& image, uint32_t parts) {
    // The file's digests ride the pass that takes the byte counts: taken
    // first, the two are one read of the file whichever part asks first.
    if (parts & kPartHashes) ImageFileDigests(image);
    for (const ReportPart& part : kReportParts) {
        // Checked before a part opens. Once the printer has stopped, no further part gets a
        // PartScope, so no banner or JSON object is begun for it.
        if (printer.Stopped()) return;
        if (!(parts & part.bit)) continue;
        // The scope calls BeginPart with the row's heading before the walk and EndPart when it is
        // destroyed. The part therefore closes even when the walk returns early or the printer
        // stops inside it.
        PartScope scope(printer, part.heading);
        part.walk(printer, image);
    }
}

}  // namespace tabrix
