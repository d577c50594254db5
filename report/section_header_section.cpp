// SECTION HEADER section: one block per held section header.
#include "report/sections.h"

namespace tabrix {

void WriteSectionHeaderSection(ReportWriter& out, const CImageFile&) {
    WriteBanner(out, "SECTION HEADER");
    WriteSectionEnd(out);
}

}  // namespace tabrix
