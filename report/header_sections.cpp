// DOS HEADER and FILE HEADER sections.
#include "report/sections.h"

namespace tabrix {

void WriteDosHeaderSection(ReportWriter& out, const CImageFile&) {
    WriteBanner(out, "DOS HEADER");
    WriteSectionEnd(out);
}

void WriteFileHeaderSection(ReportWriter& out, const CImageFile&) {
    WriteBanner(out, "FILE HEADER");
    WriteSectionEnd(out);
}

}  // namespace tabrix
