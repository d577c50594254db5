// The format's constant names of the header flag and enumerated fields, as
// winnt.h and pefile spell them, for the JSON report's _flags and _name
// keys; and the data directories' names as the format names them. The
// text report keeps its own labels and remarks (report/remark_tables.h).
#pragma once

#include <span>
#include <string_view>

#include "report/part_printer.h"

namespace tabrix {

// IMAGE_FILE_HEADER.Machine.
extern const std::span<const NamedValue> kMachineNames;
// IMAGE_FILE_HEADER.Characteristics.
extern const std::span<const NamedValue> kFileCharacteristicsNames;
// The optional header's Subsystem.
extern const std::span<const NamedValue> kSubsystemNames;
// The optional header's DllCharacteristics.
extern const std::span<const NamedValue> kDllCharacteristicsNames;
// IMAGE_SECTION_HEADER.Characteristics; the alignment entries name values
// of the 4-bit field 0x00F00000.
extern const std::span<const NamedValue> kSectionCharacteristicsNames;

// The format's name of data directory index 0 to 15 ("Export Table",
// "Load Config Table"); "" for any other index.
std::string_view DataDirectoryFormatName(int index);

}  // namespace tabrix
