// A TimeDateStamp (seconds since 1970-01-01 00:00:00 UTC) as a reader
// wants it beside the number: its UTC date as the text's remark, and in
// JSON an ISO 8601 companion under the field's key with "_iso" appended.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "report/part_printer.h"

namespace tabrix {

// "2026-12-15 10:24:55 UTC"
std::string UtcDate(uint32_t stamp);
// "2026-12-15T10:24:55Z"
std::string IsoDate(uint32_t stamp);

// The field as Hex prints it with the date as its remark (after
// remark, when given), then key_iso in JSON.
void PrintTimeDateStamp(PartPrinter& printer, std::string_view key, uint32_t stamp, std::string_view remark = {});

// JSON only: key_iso for a stamp the text shows in a table cell.
void PrintIsoDate(PartPrinter& printer, std::string_view key, uint32_t stamp);

}  // namespace tabrix
