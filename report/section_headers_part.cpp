// SECTION HEADER part: one block per held section header.
#include <cstring>

#include "image/image_file.h"
#include "report/default_parts.h"
#include "report/header_fields.h"
#include "report/part_printer.h"
#include "report/remark_tables.h"

namespace tabrix {

std::string_view SectionName(const IMAGE_SECTION_HEADER& section) {
    const char* name = reinterpret_cast<const char*>(section.Name);
    const void* nul = std::memchr(name, 0, IMAGE_SIZEOF_SHORT_NAME);
    size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - name) : IMAGE_SIZEOF_SHORT_NAME;
    return std::string_view(name, length);
}

void PrintSectionHeadersPart(PartPrinter& printer, CImageFile& image) {
    // NumberOfSections may claim more entries than the record holds. Each
    // entry may carry a long list of remarks: a small ceiling can end the
    // list, which the document's own "truncated" then says.
    int count = image.HeldSectionCount();
    for (int i = 0; i < count && printer.RoomForEntry(); ++i) {
        const IMAGE_SECTION_HEADER& section = image.m_sectionHeaders[i];
        printer.BeginItem({});
        printer.GatherRemarks();
        printer.ImageText("Name", SectionName(section), "Section Name");
        for (const auto& field : kSectionHeaderFields)
            printer.Hex(field.key, field.value(section), {}, field.label);
        printer.Flags("Characteristics", section.Characteristics, SectionCharacteristicsRemarks);
        printer.Remarks();
        printer.EndItem();
    }
}

}  // namespace tabrix
