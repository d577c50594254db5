// The named values of the header fields, with the report's fixed remark
// texts: one table per flag or enumerated field, the format's constant
// names as winnt.h spells them. All of it is immutable, process-wide data.
#pragma once

#include <span>
#include <string_view>

#include "report/named_value.h"

namespace tabrix {

// IMAGE_FILE_HEADER.Machine: every machine type winnt.h names; three have a
// remark.
extern const NamedValueTable MachineRemarks;
extern const NamedValueTable FileCharacteristicsRemarks;
extern const NamedValueTable SubsystemRemarks;
extern const NamedValueTable DllCharacteristicsRemarks;
extern const NamedValueTable SectionCharacteristicsRemarks;

// The sixteen data directories' labels, as the text's table names them
// (report/data_directory_names.cpp).
constexpr int kDataDirectoryNameCount = 16;
extern const std::span<const std::string_view, kDataDirectoryNameCount> DataDirectoryNames;

// The 4-bit alignment field of a section's characteristics (winnt.h's
// IMAGE_SCN_ALIGN_MASK); the TLS directory keeps its alignment there too.
constexpr uint32_t kSectionAlignmentField = 0x00F00000u;

// Label of data directory index 0 to 15; "" for any other index.
std::string_view DataDirectoryName(int index);
// The format's name of data directory index 0 to 15 ("Export Table",
// "Load Config Table"), as JSON gives it; "" for any other index.
std::string_view DataDirectoryFormatName(int index);

}  // namespace tabrix
