// EXPORT TABLE section.
#include "report/sections.h"

namespace tabrix {

void WriteExportTableSection(ReportWriter& out, const CImageFile&) {
    WriteBanner(out, "EXPORT TABLE");
    WriteSectionEnd(out);
}

}  // namespace tabrix
