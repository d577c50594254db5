#include "report/loader_remarks.h"

#include "report/default_parts.h"
#include "report/text_columns.h"

namespace tabrix {

std::string RvaRemark(const CImageFile& image, uint32_t rva) {
    int index = SectionIndexOfRva(image, rva);
    if (index < 0) return "outside every section";
    std::string remark = "in ";
    // Remarks are the program's own text: a name's bytes outside printable
    // ASCII show as '?'.
    for (char c : SectionName(image.m_sectionHeaders[index])) remark += c >= 0x20 && c < 0x7F ? c : '?';
    return remark;
}

std::string VaRemark(const CImageFile& image, uint64_t va) {
    if (va < ImageBaseOf(image)) return "below ImageBase";
    uint32_t rva = 0;
    if (!VaToRva(image, va, rva)) return "4 GiB or more above ImageBase";
    return "RVA " + HexNumber(rva) + " " + RvaRemark(image, rva);
}

std::string WalkEndReason(WalkEnd end, std::string_view what, uint64_t cap) {
    std::string reason(what);
    switch (end) {
        case WalkEnd::Complete: return {};
        case WalkEnd::DirectoryEnd: return reason + ": no all-zero record within the directory's Size";
        case WalkEnd::FileEnd: return reason + ": the file ends inside it";
        case WalkEnd::Cap: return reason + ": cut at " + std::to_string(cap) + " entries";
        case WalkEnd::NotMapped: return reason + ": in no section, nor in the headers";
    }
    return reason;
}

}  // namespace tabrix
