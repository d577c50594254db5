// Names of functions that modules export by ordinal, for the modules
// whose imports are commonly by ordinal only (WS2_32, WSOCK32, OLEAUT32):
// the names the import hash substitutes for their ordinals.
#pragma once

#include <cstdint>
#include <string_view>

namespace tabrix {

enum class OrdinalTable { None, Ws2_32, Oleaut32 };

// The table for a module named exactly so once lowercased, extension and
// all ("ws2_32.dll"); OrdinalTable::None for every other name.
OrdinalTable OrdinalTableOf(std::string_view lowerModuleName);

// The function's name, or nullptr when the table has none for ordinal.
const char* OrdinalName(OrdinalTable table, uint16_t ordinal);

}  // namespace tabrix
