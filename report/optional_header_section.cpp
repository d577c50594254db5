// OPTIONAL HEADER section with the data-directory table.
#include "report/sections.h"

namespace tabrix {

void WriteOptionalHeaderSection(ReportWriter& out, const CImageFile&) {
    WriteBanner(out, "OPTIONAL HEADER");
    WriteSectionEnd(out);
}

}  // namespace tabrix
