// The SECTION INFORMATION and OVERLAY parts: golden texts of small built
// images, entropy against values worked out by hand, "/N" names resolved
// or cut and marked, and the overlay's end taken from each of its terms.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cstring>
#include <string>

#include "report/report_parts.h"
#include "tests/doc_example_images.h"
#include "tests/layout_part_images.h"
#include "tests/part_test_support.h"
#include "tests/test_support.h"

namespace tabrix::testing {
namespace {

// Adds the string's bytes after the image's last byte. The overlay cases below use it to put three
// bytes, "XYZ", behind the last section's raw data, so the file grows from 0xA00 to 0xA03 bytes.
void Append(Bytes& image, const std::string& bytes) { image.insert(image.end(), bytes.begin(), bytes.end()); }

// Long names, raw data shared with other sections and the headers, and
// raw data running past the end of the file, all in one image.
TEST(SectionInfoPart, FullNamesEntropyAndOverlaps) {
    // The golden text must match byte for byte, padding included. Section 5's raw data starts at
    // 0x200 and claims 4096 bytes, so it spans 0x200..0x1200 and covers the raw data of sections 1
    // to 4 (0x400..0xC00). Only 3150 of its bytes are in the file, so the file ends at 0x200 +
    // 3150 = 0xE4E. The name offsets put the string table at 0xE24: "/4" gives 0xE24 + 4 = 0xE28,
    // and ".debug_info" plus its NUL is 12 bytes, so "/16" gives 0xE34.
    std::string expected = PartHead("SECTION INFORMATION") + CrLf({
                "  Section 1",
        "",
        "    Name                                 .text                              ",
        "",
        "    name                                 .text                              ",
        "",
        "    PointerToRawData                     0X400                              ",
        "",
        "    SizeOfRawData                        512                                ",
        "",
        "    bytes_in_file                        512                                ",
        "",
        "    entropy                              0.4489                             ",
        "",
        "    chi_squared                          108288.00                          ",
        "",
        "    overlaps_headers                     no                                 ",
        "",
        "    Raw data shared with",
        "",
        "      section                            5                                  ",
        "",
        "  Section 2",
        "",
        "    Name                                 .rdata                             ",
        "",
        "    name                                 .rdata                             ",
        "",
        "    PointerToRawData                     0X600                              ",
        "",
        "    SizeOfRawData                        512                                ",
        "",
        "    bytes_in_file                        512                                ",
        "",
        "    entropy                              0.7836                             ",
        "",
        "    chi_squared                          109527.00                          ",
        "",
        "    overlaps_headers                     no                                 ",
        "",
        "    Raw data shared with",
        "",
        "      section                            5                                  ",
        "",
        "  Section 3",
        "",
        "    Name                                 .idata                             ",
        "",
        "    name                                 .idata                             ",
        "",
        "    PointerToRawData                     0X800                              ",
        "",
        "    SizeOfRawData                        512                                ",
        "",
        "    bytes_in_file                        512                                ",
        "",
        "    entropy                              1.0927                             ",
        "",
        "    chi_squared                          100848.00                          ",
        "",
        "    overlaps_headers                     no                                 ",
        "",
        "    Raw data shared with",
        "",
        "      section                            5                                  ",
        "",
        "  Section 4",
        "",
        "    Name                                 /4                                 ",
        "",
        "    name                                 .debug_info                        ",
        "",
        "    name_offset                          0Xe28                              ",
        "",
        "    PointerToRawData                     0Xa00                              ",
        "",
        "    SizeOfRawData                        512                                ",
        "",
        "    bytes_in_file                        512                                ",
        "",
        "    entropy                              8.0000                             ",
        "",
        "    chi_squared                          0.00                               ",
        "",
        "    overlaps_headers                     no                                 ",
        "",
        "    Raw data shared with",
        "",
        "      section                            5                                  ",
        "",
        "  Section 5",
        "",
        "    Name                                 /16                                ",
        "",
        "    name                                 .zdebug_long_section_name          ",
        "",
        "    name_offset                          0Xe34                              ",
        "",
        "    PointerToRawData                     0X200                              ",
        "",
        "    SizeOfRawData                        4096                               ",
        "",
        "    bytes_in_file                        3150                              the raw data runs past the end of the file",
        "",
        "    entropy                              3.2169                             ",
        "",
        "    chi_squared                          309385.20                          ",
        "",
        "    overlaps_headers                     yes                                ",
        "",
        "    Raw data shared with",
        "",
        "      section                            1                                  ",
        "",
        "      section                            2                                  ",
        "",
        "      section                            3                                  ",
        "",
        "      section                            4                                  ",
        "",
        Equals(),
    });
    // Renders only the SECTION INFORMATION part of the named case image as text.
    EXPECT_EQ(ReportOf(CaseNamed("raw-data-overlapping.dll"), kPartSectionInfo), expected);
}

// Entropy and chi-squared worked out by hand: 0..255 twice is 8 bits a
// byte and fits the even spread exactly (0); 256 'A' and 256 'B' is one
// bit, and 2 x 254^2/2 + 254 x 2^2/2 = 65024; only bytes in the file
// count, so the second section cut to its 'A' half is 0 bits and
// 255^2 + 255 = 65280 (n bytes of one value give 255 n).
TEST(SectionInfoPart, EntropyAndChiSquaredCountOnlyTheBytesInTheFile) {
    // The section is a zero-based index into the JSON array, so 3 here is the text report's
    // "Section 4". The bytes field is bytes_in_file, the count the entropy and chi-squared are
    // taken over.
    struct Case {
        const char* image;
        unsigned section;
        double entropy;
        double chiSquared;
        unsigned bytes;
    };
    // The third case's section claims 512 bytes, but only its first 256 lie in the file, and those
    // are all 'A'.
    const Case cases[] = {
        {"long-names", 3, 8.0, 0.0, 512},
        {"long-names", 4, 1.0, 65024.0, 512},
        {"raw-data-past-file.dll", 4, 0.0, 65280.0, 256},
    };
    for (const Case& c : cases) {
        // "long-names" is no file: it selects the image built in memory, and every other name
        // loads a case image.
        Bytes image = std::string(c.image) == "long-names" ? LongNamedImage() : CaseNamed(c.image);
        rapidjson::Document document = JsonOf(image, kPartSectionInfo);
        const rapidjson::Value& section = document["section_info"]["sections"][c.section];
        // The chi-squared tolerance is looser than the entropy's because its values run to tens of
        // thousands.
        EXPECT_NEAR(section["entropy"].GetDouble(), c.entropy, 1e-12) << c.image << " " << c.section;
        EXPECT_NEAR(section["chi_squared"].GetDouble(), c.chiSquared, 1e-9) << c.image << " " << c.section;
        EXPECT_EQ(section["bytes_in_file"].GetUint(), c.bytes) << c.image << " " << c.section;
    }
}

// "/N" names: resolved, or left as stored or cut, and then marked.
TEST(SectionInfoPart, LongNamesResolvedOrMarked) {
    // A truncated case expects the JSON to hold a "truncated" member at all; its value is never
    // read, and a case that is not truncated expects it absent.
    struct Case {
        const char* image;
        unsigned section;
        const char* name;
        bool truncated;
    };
    // "/9999999" points far past the file and stays as stored. "/4" in string-table-past-file
    // stays too, because the table itself starts past the end.
    const Case cases[] = {
        {"long-names", 3, ".debug_info", false},
        {"long-names", 4, ".zdebug_long_section_name", false},
        {"long-name-past-file.dll", 3, "/9999999", true},
        // The last name lost its NUL: all of it up to the end of the file.
        {"long-name-without-nul.dll", 4, ".zdebug_long_section_name", true},
        {"string-table-past-file.dll", 3, "/4", true},
        // A string table whose size is wrong still holds the names.
        {"string-table-size-4gb.dll", 3, ".debug_info", false},
    };
    for (const Case& c : cases) {
        Bytes image = std::string(c.image) == "long-names" ? LongNamedImage() : CaseNamed(c.image);
        rapidjson::Document document = JsonOf(image, kPartSectionInfo);
        const rapidjson::Value& section = document["section_info"]["sections"][c.section];
        EXPECT_EQ(std::string(section["full_name"].GetString()), c.name) << c.image;
        EXPECT_EQ(section.HasMember("truncated"), c.truncated) << c.image;
        // Section 0 has an ordinary eight-byte name. Every case checks that resolving the "/N"
        // names leaves it unchanged.
        EXPECT_EQ(document["section_info"]["sections"][0]["full_name"].GetString(), std::string(".text")) << c.image;
    }
    // Without a symbol table there is no string table: the name stays, noted.
    Bytes image = LongNamedImage();
    // In the COFF file header, PointerToSymbolTable sits at offset 8. With it zeroed, the string
    // table that follows the symbol table cannot be found.
    SetU32(image, PeBuilder::kFileHeaderAt + 8, 0);
    EXPECT_NE(ReportOf(image, kPartSectionInfo).find("  PointerToSymbolTable is 0: there is no string table"),
              std::string::npos);
    // The unresolved name comes back exactly as stored, "/4", and is not emptied or cut.
    EXPECT_EQ(std::string(JsonOf(image, kPartSectionInfo)["section_info"]["sections"][3]["full_name"].GetString()), "/4");
}

// The overlay starts at the image's end, 0xE4E = 3662, and runs to the file size of 3689, which
// gives 27 bytes. That fits in one hex row of 16 and a second of 11. The end is the largest term:
// symbols_end 0xE4E beats sections_end 0xE00, SizeOfHeaders 0x400 and certificates_end 0.
TEST(OverlayPart, BytesBehindTheStringTable) {
    Bytes image = AppendedOverlayImage();
    std::string expected = PartHead("OVERLAY") + CrLf({
                "  offset                                 0Xe4e                              ",
        "",
        "  size                                   27                                 ",
        "",
        "  entropy                                4.3286                             ",
        "",
        "  first_bytes                            27 bytes                           ",
        "",
        "    41 70 70 65 6e 64 65 64 3a 20 30 31 32 33 34 35",
        "    36 37 38 39 61 62 63 64 65 66 21",
        "",
        "  Where the image ends",
        "",
        "    SizeOfHeaders                        0X400                             the file offset where the headers end",
        "",
        "    sections_end                         0Xe00                             PointerToRawData + SizeOfRawData, largest",
        "",
        "    symbols_end                          0Xe4e                             COFF symbol table and string table",
        "",
        "    certificates_end                     0X0                               certificate table",
        "",
        "    end                                  0Xe4e                              ",
        "",
        "  file_size                              3689                               ",
        "",
        Equals(),
    });
    EXPECT_EQ(ReportOf(image, kPartOverlay), expected);
}

// Each term of the image's end, each the largest in turn; an end past the
// file leaves no overlay, its offset the file's size.
TEST(OverlayPart, TheImageEndsAtTheLargestOfItsTerms) {
    // The end field is image_end's largest term; offset and size describe the overlay cut from it.
    struct Case {
        std::string name;
        Bytes image;
        uint64_t end;
        uint64_t offset;
        uint64_t size;
    };
    std::vector<Case> cases;
    Bytes sample = BuildSampleImage();  // ends with .idata's raw data at 0xa00
    Bytes appended = sample;
    Append(appended, "XYZ");
    // Only the sections reach 0xA00, so the three appended bytes are the overlay.
    cases.push_back({"sections", appended, 0xA00, 0xA00, 3});
    Bytes headers = appended;
    // SizeOfHeaders sits at offset 60 of the optional header. At 0xA02 it passes the sections'
    // 0xA00 and leaves one byte.
    SetU32(headers, OptionalHeaderOffset(headers, 60), 0xA02);  // SizeOfHeaders
    cases.push_back({"headers", headers, 0xA02, 0xA02, 1});
    Bytes symbols = appended;  // a string table too short to count: the symbol table's end
    // A symbol table of one 18-byte record at 0x9F0 ends at 0x9F0 + 18 = 0xA02. The string table's
    // size would be read at 0xA02, where only one byte is left, so the symbol table's end is used.
    SetU32(symbols, PeBuilder::kFileHeaderAt + 8, 0x9F0);
    SetU32(symbols, PeBuilder::kFileHeaderAt + 12, 1);
    cases.push_back({"symbols", symbols, 0xA02, 0xA02, 1});
    Bytes certificates = appended;
    // Data directory 4, with 8-byte entries, is the certificate table, whose address is a file
    // offset. 0xA00 + 3 ends exactly at the file's end, so no overlay remains.
    SetU32(certificates, OptionalHeaderOffset(certificates, 96 + 8 * 4), 0xA00);
    SetU32(certificates, OptionalHeaderOffset(certificates, 96 + 8 * 4 + 4), 3);
    cases.push_back({"certificates", certificates, 0xA03, 0xA03, 0});
    // 0xFFFFFF00 + 0x1000 is past 32 bits, so the end must be summed in 64 bits without wrapping.
    // The overlay offset is then held at the file size 0xE4E, with size 0.
    cases.push_back({"certificates past the file", CaseNamed("certificates-past-file.dll"), 0xFFFFFF00ull + 0x1000,
                     0xE4E, 0});
    // The string table at 0xE24 claims 0xFFFFFFFF bytes. That end too is kept whole in 64 bits and
    // leaves no overlay.
    cases.push_back({"string table of 4 GiB", CaseNamed("string-table-size-4gb.dll"), 0xE24 + 0xFFFFFFFFull,
                     0xE4E, 0});
    for (const Case& c : cases) {
        rapidjson::Document document = JsonOf(c.image, kPartOverlay);
        const rapidjson::Value& overlay = document["overlay"];
        EXPECT_EQ(overlay["image_end"]["end"].GetUint64(), c.end) << c.name;
        EXPECT_EQ(overlay["offset"].GetUint64(), c.offset) << c.name;
        EXPECT_EQ(overlay["size"].GetUint64(), c.size) << c.name;
        // Whichever term wins, offset plus size is the file size, including when the end lies past
        // the file.
        EXPECT_EQ(overlay["offset"].GetUint64() + overlay["size"].GetUint64(), c.image.size()) << c.name;
        // In JSON, first_bytes is a hex string of two characters per byte, so an empty overlay
        // gives an empty string.
        EXPECT_EQ(std::string(overlay["first_bytes"].GetString()).size(), 2 * c.size) << c.name;
    }
}

}  // namespace
}  // namespace tabrix::testing
