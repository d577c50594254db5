// IMPORT TABLE section.
#include "report/sections.h"

namespace tabrix {

void WriteImportTableSection(ReportWriter& out, CImageFile&) {
    WriteBanner(out, "IMPORT TABLE");
    WriteSectionEnd(out);
}

}  // namespace tabrix
