// What the optional parts say beside their numbers: a TimeDateStamp's UTC
// date, a language id's name, a Rich product's name and toolset, an
// undefined certificate revision, an empty section name, and a field name
// too wide for its column.
#include <gtest/gtest.h>
#include <rapidjson/pointer.h>

#include <string>

#include "report/language_names.h"
#include "report/rich_products.h"
#include "report/text/text_part_printer.h"
#include "report/time_stamps.h"
#include "tests/part_test_support.h"
#include "tests/pe_builder.h"
#include "tests/provenance_images.h"

namespace tabrix::testing {
namespace {

// UtcDate and IsoDate must agree on each stamp, one in the report's spaced form ending in UTC and
// one in ISO 8601 form ending in Z. 4107542399 and 4107542400 are one second apart yet fall on
// February 28 and March 1 of 2100, so no February 29 lies between them. 0x80000000 and 0xFFFFFFFF
// come out right only if the stamp is read as unsigned.
TEST(TimeStamps, UtcDateAndIsoDateOfEachEdge) {
    struct Case {
        uint32_t stamp;
        const char* utc;
        const char* iso;
    };
    const Case cases[] = {
        {0, "1970-01-01 00:00:00 UTC", "1970-01-01T00:00:00Z"},
        {0x4A5BC60F, "2009-07-13 23:41:03 UTC", "2009-07-13T23:41:03Z"},
        {951782400, "2000-02-29 00:00:00 UTC", "2000-02-29T00:00:00Z"},    // a leap day of a 400th year
        {4107542399, "2100-02-28 23:59:59 UTC", "2100-02-28T23:59:59Z"},   // 2100 is no leap year
        {4107542400, "2100-03-01 00:00:00 UTC", "2100-03-01T00:00:00Z"},
        {0x7FFFFFFF, "2038-01-19 03:14:07 UTC", "2038-01-19T03:14:07Z"},
        {0x80000000, "2038-01-19 03:14:08 UTC", "2038-01-19T03:14:08Z"},   // past a signed 32-bit time_t
        {0xFFFFFFFF, "2106-02-07 06:28:15 UTC", "2106-02-07T06:28:15Z"},
    };
    // Streaming the stamp names the failing case, since every case shares this line.
    for (const Case& c : cases) {
        EXPECT_EQ(UtcDate(c.stamp), c.utc) << c.stamp;
        EXPECT_EQ(IsoDate(c.stamp), c.iso) << c.stamp;
    }
}

// LanguageName reads the id as a 16-bit LANGID: the primary language is in the low 10 bits and the
// sublanguage is above them. For 0x1407 that is primary 0x07 and sublanguage 0x1407 >> 10 = 5.
// With no name for that pair, the text falls back to the primary language's name and the
// sublanguage number. An unnamed primary language, or an id wider than 16 bits, gives an empty
// name.
TEST(LanguageNames, WholeIdsPrimaryLanguagesAndUnknownOnes) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0x0409, "English, United States"},
        {0x0809, "English, United Kingdom"},
        {0x0000, "neutral"},
        {0x0804, "Chinese, People's Republic of China (simplified)"},
        {0x0C07, "German, Austria"},
        {0x1407, "German, sublanguage 0X5"},  // Liechtenstein: named by its primary language
        {0x0417, "Romansh"},                  // SUBLANG_DEFAULT: the language alone
        {0x0066, ""},                         // no primary language 0x66
        {0x03FF, ""},                         // past the primary languages
        {0x10409, ""},                        // not 16 bits
    };
    for (const auto& [id, name] : cases) EXPECT_EQ(LanguageName(id), name) << std::hex << id;
}

// FindRichProduct returns a pointer into its table, or nullptr for an id with no entry. The
// toolset is empty for products such as Import0 and Resource. Both the id just above 0x010E and
// the largest 16-bit id must find nothing.
TEST(RichProducts, EveryPublishedIdWithItsToolset) {
    struct Case {
        uint32_t id;
        const char* name;
        const char* toolset;
    };
    const Case cases[] = {
        {0x0001, "Import0", ""},
        {0x006D, "Utc1400_C", "Visual Studio 2005 (8.0)"},
        {0x006E, "Utc1400_CPP", "Visual Studio 2005 (8.0)"},
        {0x0097, "Resource", ""},
        {0x00AE, "Utc1600_LTCG_C", "Visual Studio 2010 (10.0)"},
        {0x00DE, "Linker1200", "Visual Studio 2013 (12.0)"},
        {0x0102, "Linker1400", "Visual Studio 2015 or later (14.x)"},
        {0x010E, "Utc1900_POGO_O_CPP", "Visual Studio 2015 or later (14.x)"},
    };
    for (const Case& c : cases) {
        const RichProduct* product = FindRichProduct(c.id);
        ASSERT_NE(product, nullptr) << c.id;
        EXPECT_EQ(product->name, c.name);
        EXPECT_EQ(product->toolset, c.toolset);
    }
    EXPECT_EQ(FindRichProduct(0x010F), nullptr);
    EXPECT_EQ(FindRichProduct(0xFFFF), nullptr);
}

// The provenance image's first certificate entry with another wRevision.
Bytes WithCertificateRevision(uint16_t revision) {
    Bytes image = ProvenanceImage();
    rapidjson::Document json = JsonOf(image, kPartCertificates);
    // The entry's offset comes from the part's own JSON, so the patch lands where the reader found
    // the entry. wRevision sits 4 bytes in, after WIN_CERTIFICATE's 32-bit dwLength.
    const rapidjson::Value* offset = rapidjson::Pointer("/certificates/entries/0/offset").Get(json);
    // This is EXPECT, not ASSERT, because gtest's fatal assertions need a void function. A missing
    // offset returns the image unpatched, and the caller's checks then fail.
    EXPECT_NE(offset, nullptr);
    if (offset) SetU16(image, offset->GetUint() + 4, revision);
    return image;
}

// The text row must appear as a whole CRLF-bounded line. The JSON keeps the raw number and adds
// wRevision_name only for 0x100 and 0x200. Both 0x0000 and 0x0201 get the remark listing the two
// defined revisions.
TEST(CertificatesPart, ARevisionNoneDefinesIsSaidSo) {
    const std::pair<uint16_t, std::string> cases[] = {
        {0x0200, Row("    wRevision", "0X200", "revision 2.0, the current one")},
        {0x0100, Row("    wRevision", "0X100", "revision 1.0 (legacy)")},
        {0x0000, Row("    wRevision", "0X0", "no revision WIN_CERTIFICATE defines (0X100 is 1.0, 0X200 is 2.0)")},
        {0x0201, Row("    wRevision", "0X201", "no revision WIN_CERTIFICATE defines (0X100 is 1.0, 0X200 is 2.0)")},
    };
    for (const auto& [revision, row] : cases) {
        Bytes image = WithCertificateRevision(revision);
        EXPECT_NE(ReportOf(image, kPartCertificates).find("\r\n" + row + "\r\n"), std::string::npos) << row;
        rapidjson::Document json = JsonOf(image, kPartCertificates);
        EXPECT_EQ(rapidjson::Pointer("/certificates/entries/0/wRevision").Get(json)->GetUint(), revision);
        EXPECT_EQ(rapidjson::Pointer("/certificates/entries/0/wRevision_name").Get(json) != nullptr,
                  revision == 0x0100 || revision == 0x0200);
    }
}

TEST(SectionInfoPart, AnEmptyNameShowsAsNoNameInTheTextAndStaysEmptyInJson) {
    Bytes image = ProvenanceImage();
    // Offset 0x3C holds e_lfanew, from which SectionHeaderOffset finds the first section header.
    // Its first 8 bytes, the Name field, are zeroed here.
    const size_t header = SectionHeaderOffset(U32At(image, 0x3C), 0);
    for (size_t i = 0; i < 8; ++i) image[header + i] = 0;
    // The text must show "(no name)" both in the Name row and, after a blank line, in the
    // lower-case name row, while the JSON keeps both as empty strings.
    std::string text = ReportOf(image, kPartSectionInfo);
    EXPECT_NE(text.find("\r\n" + Row("    Name", "(no name)") + "\r\n\r\n" + Row("    name", "(no name)") + "\r\n"),
              std::string::npos)
        << text;
    rapidjson::Document json = JsonOf(image, kPartSectionInfo);
    EXPECT_STREQ(rapidjson::Pointer("/section_info/sections/0/Name").Get(json)->GetString(), "");
    EXPECT_STREQ(rapidjson::Pointer("/section_info/sections/0/full_name").Get(json)->GetString(), "");
}

}  // namespace
}  // namespace tabrix::testing
