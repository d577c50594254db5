// SECTION HEADER part: one block per held section header.
#include <cstring>

#include "image/header_fields.h"
#include "image/image_file.h"
#include "report/default_parts.h"
#include "report/header_fields.h"
#include "report/part_printer.h"
#include "report/part_scopes.h"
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
        ItemScope item(printer, {});
        printer.GatherRemarks();
        for (const FieldValue& field : HeaderFieldValues(kSectionHeaderFields, section)) {
            std::string_view name = field.field->name;
            if (field.field->kind == FieldKind::Text)
                printer.ImageText(name, SectionName(section), FieldLabelOf(kSectionHeaderLabels, name));
            else if (name == "Characteristics")
                printer.Flags(name, field.value, SectionCharacteristicsRemarks);
            else
                PrintHeaderField(printer, field, kSectionHeaderLabels);
        }
        printer.Remarks();
    }
}

}  // namespace tabrix
