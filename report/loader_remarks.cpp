/*
 * Builds the text of remarks and notes that the loader parts print: where an RVA or a VA falls
 * among the sections, notes for a data directory that is absent or lies past NumberOfRvaAndSizes,
 * and the reason a walk stopped short. VaRemark works through VaToRva and then RvaRemark.
 * AbsentDirectoryNote and WithUncountedNote both start from UncountedDirectoryNote, and that note
 * takes precedence whenever it is non-empty.
 */
#include "report/loader_remarks.h"

#include "report/default_parts.h"
#include "report/text/text_columns.h"

namespace tabrix {

// SectionIndexOfRva gives a negative index when no section holds the RVA. Otherwise the section's
// name is copied byte by byte after "in ".
std::string RvaRemark(const CImageFile& image, uint32_t rva) {
    int index = SectionIndexOfRva(image, rva);
    if (index < 0) return "outside every section";
    std::string remark = "in ";
    std::string_view name = SectionName(image.AllSections().headers[static_cast<size_t>(index)]);
    if (name.empty()) return remark + std::string(kNoSectionName);
    // Remarks are the program's own text: a name's bytes outside printable
    // ASCII show as '?'.
    for (char c : name) remark += c >= 0x20 && c < 0x7F ? c : '?';
    return remark;
}

std::string VaRemark(const CImageFile& image, uint64_t va) {
    // Checked first, so VaToRva only sees addresses at or above ImageBase. A failed conversion is
    // therefore reported as lying 4 GiB or more above it.
    if (va < ImageBaseOf(image)) return "below ImageBase";
    uint32_t rva = 0;
    if (!VaToRva(image, va, rva)) return "4 GiB or more above ImageBase";
    return "RVA " + HexNumber(rva) + " " + RvaRemark(image, rva);
}

// Empty when the entry is counted, so callers decide whether to add the note by testing empty().
std::string UncountedDirectoryNote(const CImageFile& image, int index) {
    if (DirectoryCounted(image, index)) return {};
    return "NumberOfRvaAndSizes is " + std::to_string(NumberOfRvaAndSizesOf(image)) +
           ": the loader looks at no data directory from entry " + std::to_string(NumberOfRvaAndSizesOf(image)) +
           " on, so entry " + std::to_string(index) + " is not read.";
}

// An entry the loader does not read gets the uncounted note instead of the VirtualAddress-0 note.
std::string AbsentDirectoryNote(const CImageFile& image, int index, std::string_view what) {
    std::string uncounted = UncountedDirectoryNote(image, index);
    if (!uncounted.empty()) return uncounted;
    return "The image has no " + std::string(what) + ": its data directory entry's VirtualAddress is 0.";
}

std::string WithUncountedNote(const CImageFile& image, int index, std::string_view line) {
    std::string uncounted = UncountedDirectoryNote(image, index);
    return uncounted.empty() ? std::string(line) : uncounted + " " + std::string(line);
}

std::string NowhereRemark(uint32_t rva) { return "RVA " + HexNumber(rva) + " lies in no section, nor in the headers"; }

// Complete gives "", so an empty reason means the walk was not cut short. A value outside the
// listed cases falls through and returns what alone.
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
