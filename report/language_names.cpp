// The language ids as the published locale identifier lists name them: a
// LANGID is a primary language in its low 10 bits and a sublanguage in its
// top 6. The ids resources carry most are named whole; every other id is
// named by its primary language.
#include "report/language_names.h"

#include <iterator>
#include <string_view>

#include "report/text/text_columns.h"

namespace tabrix {

namespace {

// Pairs a whole LANGID with its display name. The names are string literals, so each view stays
// valid for the program's life, and LanguageName copies it into the string it returns.
struct LanguageEntry {
    // Matched against the whole id, sublanguage bits included, so 0x0407 and 0x0807 are separate
    // entries.
    uint16_t id;
    std::string_view name;
};

// Whole LANGIDs, by value.
constexpr LanguageEntry kLanguages[] = {
    {0x0000, "neutral"},
    {0x007F, "invariant"},
    {0x0400, "the process's default language"},
    {0x0401, "Arabic, Saudi Arabia"},
    {0x0402, "Bulgarian, Bulgaria"},
    {0x0403, "Catalan, Spain"},
    {0x0404, "Chinese, Taiwan (traditional)"},
    {0x0405, "Czech, Czech Republic"},
    {0x0406, "Danish, Denmark"},
    {0x0407, "German, Germany"},
    {0x0408, "Greek, Greece"},
    {0x0409, "English, United States"},
    {0x040A, "Spanish, Spain (traditional sort)"},
    {0x040B, "Finnish, Finland"},
    {0x040C, "French, France"},
    {0x040D, "Hebrew, Israel"},
    {0x040E, "Hungarian, Hungary"},
    {0x040F, "Icelandic, Iceland"},
    {0x0410, "Italian, Italy"},
    {0x0411, "Japanese, Japan"},
    {0x0412, "Korean, Korea"},
    {0x0413, "Dutch, Netherlands"},
    {0x0414, "Norwegian, Norway (Bokmal)"},
    {0x0415, "Polish, Poland"},
    {0x0416, "Portuguese, Brazil"},
    {0x0418, "Romanian, Romania"},
    {0x0419, "Russian, Russia"},
    {0x041A, "Croatian, Croatia"},
    {0x041B, "Slovak, Slovakia"},
    {0x041C, "Albanian, Albania"},
    {0x041D, "Swedish, Sweden"},
    {0x041E, "Thai, Thailand"},
    {0x041F, "Turkish, Turkey"},
    {0x0420, "Urdu, Pakistan"},
    {0x0421, "Indonesian, Indonesia"},
    {0x0422, "Ukrainian, Ukraine"},
    {0x0423, "Belarusian, Belarus"},
    {0x0424, "Slovenian, Slovenia"},
    {0x0425, "Estonian, Estonia"},
    {0x0426, "Latvian, Latvia"},
    {0x0427, "Lithuanian, Lithuania"},
    {0x0429, "Persian, Iran"},
    {0x042A, "Vietnamese, Vietnam"},
    {0x042D, "Basque, Spain"},
    {0x042F, "Macedonian, North Macedonia"},
    {0x0436, "Afrikaans, South Africa"},
    {0x0437, "Georgian, Georgia"},
    {0x0439, "Hindi, India"},
    {0x043E, "Malay, Malaysia"},
    {0x043F, "Kazakh, Kazakhstan"},
    {0x0456, "Galician, Spain"},
    {0x0800, "the system's default language"},
    {0x0801, "Arabic, Iraq"},
    {0x0804, "Chinese, People's Republic of China (simplified)"},
    {0x0807, "German, Switzerland"},
    {0x0809, "English, United Kingdom"},
    {0x080A, "Spanish, Mexico"},
    {0x080C, "French, Belgium"},
    {0x0810, "Italian, Switzerland"},
    {0x0813, "Dutch, Belgium"},
    {0x0814, "Norwegian, Norway (Nynorsk)"},
    {0x0816, "Portuguese, Portugal"},
    {0x081A, "Serbian, Serbia (Latin)"},
    {0x081D, "Swedish, Finland"},
    {0x0C01, "Arabic, Egypt"},
    {0x0C04, "Chinese, Hong Kong SAR (traditional)"},
    {0x0C07, "German, Austria"},
    {0x0C09, "English, Australia"},
    {0x0C0A, "Spanish, Spain (international sort)"},
    {0x0C0C, "French, Canada"},
    {0x0C1A, "Serbian, Serbia (Cyrillic)"},
    {0x1004, "Chinese, Singapore (simplified)"},
    {0x1009, "English, Canada"},
    {0x100C, "French, Switzerland"},
    {0x1404, "Chinese, Macao SAR (traditional)"},
    {0x1409, "English, New Zealand"},
    {0x1809, "English, Ireland"},
};

// Primary languages (LANG_*), indexed by value; "" where none is defined.
constexpr std::string_view kPrimaryLanguages[] = {
    "neutral", "Arabic", "Bulgarian", "Catalan", "Chinese", "Czech", "Danish", "German",                   // 0x00
    "Greek", "English", "Spanish", "Finnish", "French", "Hebrew", "Hungarian", "Icelandic",                 // 0x08
    "Italian", "Japanese", "Korean", "Dutch", "Norwegian", "Polish", "Portuguese", "Romansh",               // 0x10
    "Romanian", "Russian", "Croatian, Serbian or Bosnian", "Slovak", "Albanian", "Swedish", "Thai", "Turkish",  // 0x18
    "Urdu", "Indonesian", "Ukrainian", "Belarusian", "Slovenian", "Estonian", "Latvian", "Lithuanian",      // 0x20
    "Tajik", "Persian", "Vietnamese", "Armenian", "Azerbaijani", "Basque", "Sorbian", "Macedonian",         // 0x28
    "Sesotho", "Tsonga", "Setswana", "Venda", "isiXhosa", "isiZulu", "Afrikaans", "Georgian",              // 0x30
    "Faroese", "Hindi", "Maltese", "Sami", "Irish", "Yiddish", "Malay", "Kazakh",                          // 0x38
    "Kyrgyz", "Kiswahili", "Turkmen", "Uzbek", "Tatar", "Bangla", "Punjabi", "Gujarati",                   // 0x40
    "Odia", "Tamil", "Telugu", "Kannada", "Malayalam", "Assamese", "Marathi", "Sanskrit",                  // 0x48
    "Mongolian", "Tibetan", "Welsh", "Khmer", "Lao", "Burmese", "Galician", "Konkani",                      // 0x50
    "Manipuri", "Sindhi", "Syriac", "Sinhala", "Cherokee", "Inuktitut", "Amharic", "Tamazight",            // 0x58
    "Kashmiri", "Nepali", "Frisian", "Pashto", "Filipino", "Divehi", "", "Fulah",                          // 0x60
    "Hausa", "", "Yoruba", "Quechua", "Sesotho sa Leboa", "Bashkir", "Luxembourgish", "Greenlandic",       // 0x68
    "Igbo", "", "", "Tigrinya", "", "Hawaiian", "", "",                                                    // 0x70
    "Yi", "", "Mapudungun", "", "Mohawk", "", "Breton", "invariant",                                       // 0x78
    "Uyghur", "Maori", "Occitan", "Corsican", "Alsatian", "Sakha", "K'iche'", "Kinyarwanda",               // 0x80
    "Wolof", "", "", "", "Dari", "", "", "",                                                               // 0x88
    "", "Scottish Gaelic", "Central Kurdish",                                                              // 0x90
};

// The sublanguage value for which LanguageName gives the primary language alone, with no
// sublanguage number. Any other value, 0 included, gets the number appended.
constexpr uint32_t kSublangDefault = 1;

}  // namespace

// Finds the name in two steps: first an exact match in kLanguages, searched front to back;
// otherwise the primary-language table, with the sublanguage shown as a number. For example,
// 0x0C07 is found whole as "German, Austria". 0x0417 is not in kLanguages, so it splits into
// primary 0x17 and sublanguage 1 and comes out as "Romansh". Both tables are constant, so the
// function keeps no state and gives the same answer for the same id.
std::string LanguageName(uint32_t langId) {
    // Every entry's id fits in 16 bits, so the range check after this loop cannot hide a table
    // match; putting the check first would give the same results.
    for (const LanguageEntry& entry : kLanguages)
        if (entry.id == langId) return std::string(entry.name);
    // A LANGID is 16 bits; resources store the id in 32, so a larger one
    // is no language.
    if (langId > 0xFFFF) return {};
    // Masking 10 bits gives 0 to 0x3FF, far past the primary table's end, which the next check
    // guards. With 0x1407 the primary is 0x07, German.
    uint32_t primary = langId & 0x3FF;
    // After the 16-bit check, this shift leaves at most 6 bits, 0 to 63. For example, 0x1407 >> 10
    // is 5.
    uint32_t sublanguage = langId >> 10;
    // Bounds the table: primary languages past its end have no name.
    if (primary >= std::size(kPrimaryLanguages) || kPrimaryLanguages[primary].empty()) return {};
    // Only reached with a defined primary name, so the result is never empty from here on.
    std::string name(kPrimaryLanguages[primary]);
    // For 0x1407 this gives "German, sublanguage " followed by HexNumber(5). For 0x0007, whose
    // sublanguage is 0, the number is appended too, since only 1 is left off.
    if (sublanguage != kSublangDefault) name += ", sublanguage " + HexNumber(sublanguage);
    return name;
}

}  // namespace tabrix
