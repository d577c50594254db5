// What the seven default parts share besides the printer: the input path
// as FILE INFORMATION splits it and a section's name as read. The parts'
// print functions are declared where the part table lists them
// (report/part_table.cpp).
#pragma once

#include <string>
#include <string_view>

#include "image/pe_structs.h"

namespace tabrix {

// The input path split as the FILE INFORMATION part shows it.
struct InputPathParts {
    std::string baseName;
    std::string extension;
};
InputPathParts SplitInputPath(const char* path);

// A section's Name bytes up to the first NUL; a name filling all 8 bytes
// has none.
std::string_view SectionName(const IMAGE_SECTION_HEADER& section);

}  // namespace tabrix
