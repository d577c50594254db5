// The ReportSections mask: which sections a report holds. A header of its
// own, free of the on-disk structures, so the dialog can name the bits
// beside <windows.h>, whose macros share those structures' names.
#pragma once

#include <cstdint>

namespace tabrix {

enum ReportSections : uint32_t {
    kSectionDosHeader = 0x01,
    kSectionFileHeader = 0x02,
    kSectionOptionalHeader = 0x04,
    kSectionSectionHeaders = 0x08,
    kSectionImportTable = 0x10,
    kSectionExportTable = 0x20,
    kSectionFileInformation = 0x40,
    kAllSections = 0x7F,
};

// The optional parts, each selected by name only (-s NAME, or -s full);
// the dialog never shows them. Their order in the report is the order of
// the table in report/optional_parts.cpp.
enum OptionalParts : uint32_t {
    kPartResources = 0x80,
    kPartVersion = 0x100,
    kPartManifest = 0x200,
    kPartDebug = 0x400,
    kPartRich = 0x800,
    kPartChecksum = 0x1000,
    kPartCertificates = 0x2000,
    kPartClr = 0x4000,
    kPartTls = 0x8000,
    kPartLoadConfig = 0x10000,
    kPartDelayImports = 0x20000,
    kPartBoundImports = 0x40000,
    kPartRelocations = 0x80000,
    kPartExceptions = 0x100000,
    kPartSectionInfo = 0x200000,
    kPartOverlay = 0x400000,
};

}  // namespace tabrix
