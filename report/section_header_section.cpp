// SECTION HEADER section: one block per held section header.
#include <cstring>

#include "image/remark_tables.h"
#include "report/header_fields.h"
#include "report/remark_rows.h"
#include "report/sections.h"

namespace tabrix {

namespace {

// Writes one section's block: the name line, the field heading, one row per fixed field, then the
// characteristics rows, and a closing dash rule followed by three breaks.
void WriteSectionBlock(ReportWriter& out, const IMAGE_SECTION_HEADER& section) {
    out.LineBreaks(2);
    out.Write("  Section Name:  \"");
    out.Write(out.ImageText(SectionName(section)));
    out.Write("\"");
    out.LineBreaks(2);
    WriteFieldHeadingBlock(out);

    for (const auto& field : kSectionHeaderFields) WriteFieldRow(out, field.label, field.value(section));
    // With FirstRow, the label and hex value appear on the first remark row only; every later row
    // is blank in both columns.
    WriteFlagRemarkRows(out, "  Characteristics", section.Characteristics, SectionCharacteristicsRemarks,
                        LabelReach::FirstRow);

    out.LineBreaks(2);
    out.Write(DashRule());
    out.LineBreaks(3);
}

}  // namespace

std::string_view SectionName(const IMAGE_SECTION_HEADER& section) {
    const char* name = reinterpret_cast<const char*>(section.Name);
    // Name is eight bytes with no terminator when full, so memchr looks only within them: ".text"
    // followed by NULs gives length 5, and eight non-NUL bytes give 8.
    const void* nul = std::memchr(name, 0, IMAGE_SIZEOF_SHORT_NAME);
    size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - name) : IMAGE_SIZEOF_SHORT_NAME;
    return std::string_view(name, length);
}

void WriteSectionHeaderSection(ReportWriter& out, const CImageFile& image) {
    WriteBanner(out, "SECTION HEADER");
    // NumberOfSections may claim more entries than the record holds.
    int count = image.HeldSectionCount();
    // A stopped writer ends the loop between blocks, and WriteSectionEnd still runs after it.
    for (int i = 0; i < count && !out.Stopped(); ++i) WriteSectionBlock(out, image.m_sectionHeaders[i]);
    WriteSectionEnd(out);
}

}  // namespace tabrix
