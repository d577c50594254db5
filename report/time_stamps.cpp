/*
 * Turns a 32-bit seconds-since-1970 stamp into a UTC calendar date with its own integer
 * arithmetic, then formats it with snprintf as the text's date or as ISO 8601. PrintTimeDateStamp
 * writes the stamp as a hex field with that date as its remark, then adds the ISO form for the
 * JSON view.
 */
#include "report/time_stamps.h"

#include <cstdio>

namespace tabrix {

namespace {

struct CivilTime {
    int64_t year;
    unsigned month, day, hour, minute, second;
};

// Days since 1970-01-01 to a proleptic Gregorian date, by whole 400-year
// eras (146097 days each), so no platform's gmtime and its time_t width
// decide a stamp's date.
CivilTime CivilFromStamp(uint32_t stamp) {
    int64_t days = stamp / 86400;
    uint32_t rest = stamp % 86400;
    days += 719468;  // from 1970-01-01 to 0000-03-01
    // Stamp 0 traces as: days 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306,
    // shiftedMonth 10, so day 1, month 1, year 369 + 1600 + 1 = 1970.
    const int64_t era = days / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;  // March is 0
    CivilTime t{};
    t.day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    t.month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    // January and February count in the era year that began the March before, hence the added
    // year.
    t.year = static_cast<int64_t>(yearOfEra) + era * 400 + (t.month <= 2 ? 1 : 0);
    t.hour = rest / 3600;
    t.minute = rest / 60 % 60;
    t.second = rest % 60;
    return t;
}

std::string FormatCivil(uint32_t stamp, const char* format) {
    CivilTime t = CivilFromStamp(stamp);
    char text[48];
    std::snprintf(text, sizeof text, format, static_cast<long long>(t.year), t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

}  // namespace

std::string UtcDate(uint32_t stamp) { return FormatCivil(stamp, "%04lld-%02u-%02u %02u:%02u:%02u UTC"); }

std::string IsoDate(uint32_t stamp) { return FormatCivil(stamp, "%04lld-%02u-%02uT%02u:%02u:%02uZ"); }

void PrintTimeDateStamp(PartPrinter& printer, std::string_view key, uint32_t stamp, std::string_view remark) {
    std::string date = UtcDate(stamp);
    printer.Hex(key, stamp, remark.empty() ? date : std::string(remark) + ": " + date);
    PrintIsoDate(printer, key, stamp);
}

void PrintIsoDate(PartPrinter& printer, std::string_view key, uint32_t stamp) {
    // The text printer's Only gives an ignoring printer for View::Json, so the text report gets no
    // _iso row.
    PartPrinter& json = printer.Only(View::Json);
    if (json.Stopped()) return;
    json.Text(std::string(key) + "_iso", IsoDate(stamp));
}

}  // namespace tabrix
