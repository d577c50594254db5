// The ReportParts mask: which parts a report holds, one bit per part. A
// header of its own, free of the on-disk structures, so the dialog can name
// the bits beside <windows.h>, whose macros share those structures' names.
// The parts' order in the report is the order of the part table in
// report/part_table.cpp, not the order of the bits.
#pragma once

#include <cstdint>

namespace tabrix {

enum ReportParts : uint32_t {
    kPartDosHeader = 0x01,
    kPartFileHeader = 0x02,
    kPartOptionalHeader = 0x04,
    kPartSectionHeaders = 0x08,
    kPartImportTable = 0x10,
    kPartExportTable = 0x20,
    kPartFileInformation = 0x40,
    // The seven parts the dialog offers and -s all selects.
    kDefaultParts = 0x7F,
};

// The optional parts, each selected by name only (-s NAME, or -s full);
// the dialog never shows them. Their order in the report is the order of
// the table in report/part_table.cpp.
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
    kPartSignature = 0x800000,
    kPartHashes = 0x1000000,
    kPartSymbols = 0x2000000,
};

}  // namespace tabrix
