// What a printer needs to open a part, as the part's row in the part table
// gives it: the walks name no part, and the printers look none up.
#pragma once

#include <string_view>

namespace tabrix {

// How the text lays a part out: every part in the plain form, but for the
// seven default parts, which keep the report's older forms byte for byte
// (text_part_forms.cpp).
enum class TextForm { Plain, FileInformation, DosHeader, FileHeader, OptionalHeader, SectionHeaders, Exports, Imports };

struct PartHeading {
    std::string_view title;  // the text's banner
    std::string_view key;    // the JSON key
    TextForm form = TextForm::Plain;
    // A list part's list: JSON keeps the items that follow (each an
    // ItemScope, or a keyless table's rows) under this key in the part's
    // object. Empty for a part that is one object.
    std::string_view listKey = {};
};

}  // namespace tabrix
