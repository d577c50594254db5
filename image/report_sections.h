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

}  // namespace tabrix
