// The OPTIONAL HEADER section with its data directories and the SECTION
// HEADER section, compared whole with their golden texts.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "image/image_file.h"
#include "report/report_parts.h"
#include "tests/golden_text.h"
#include "tests/test_support.h"

namespace tabrix::testing {
namespace {

// A console-subsystem PE32 image whose optional header fields are set here one by one; for every
// field left alone, such as File Alignment 0X200 or SizeOfHeaders 0X400, the golden text expects
// the value Build writes.
PeBuilder ConsoleImage() {
    PeBuilder builder;
    IMAGE_OPTIONAL_HEADER32& optional = builder.optional;
    optional.Magic = 0x10B;
    optional.MajorLinkerVersion = 8;
    optional.MinorLinkerVersion = 0;
    optional.SizeOfCode = 0x3C00;
    optional.SizeOfInitializedData = 0x2200;
    optional.AddressOfEntryPoint = 0x1F68;
    optional.BaseOfCode = 0x1000;
    optional.BaseOfData = 0x5000;
    // The report adds ImageBase to the entry point: 0x400000 + 0x1F68 is shown as 0X401f68.
    optional.ImageBase = 0x400000;
    optional.MajorOperatingSystemVersion = 5;
    optional.MinorImageVersion = 0xFFFF;
    optional.MajorSubsystemVersion = 5;
    optional.MinorSubsystemVersion = 1;
    optional.SizeOfImage = 0x9000;
    optional.Subsystem = 3;
    // 0x8500 combines the flags 0x100 (NX compatible), 0x400 (no SEH) and 0x8000 (terminal server
    // aware), the three remarks of kDllCharacteristicsRows in that order.
    optional.DllCharacteristics = 0x8500;
    optional.SizeOfStackReserve = 0x100000;
    // Sixteen directory entries, of which only 1 (Import), 4 (Certificate) and 12 (IAT) get
    // non-zero values below.
    optional.NumberOfRvaAndSizes = 0x10;
    optional.DataDirectory[1] = {0x8C44, 0x118};
    optional.DataDirectory[4] = {0x8600, 0x1A00};
    optional.DataDirectory[12] = {0x8000, 0x1A0};
    return builder;
}

// Held as a named row so the remark tests can swap exactly this line with Replaced.
const std::string kMagicRow =
    "  Magic                                  0X10b                             This file is a 32 bit executable image";

// The Subsystem 3 remark wraps onto a second row whose label and value columns are blank; the
// block ends with two empty lines.
const std::string kSubsystemRows = CrLf({
    "  Subsystem                              0X3                               Windows character-mode user interface "
    "(CUI)",
    "                                                                           subsystem.",
    "",
    "",
});

// The first remark of 0x8500 wraps over two rows and both carry label and value, while the later
// remarks start with blank columns; each remark is followed by an empty line.
const std::string kDllCharacteristicsRows = CrLf({
    "  DllCharacteristics                     0X8500                            The image is compatible with data "
    "execution",
    "  DllCharacteristics                     0X8500                            prevention (DEP).",
    "",
    "                                                                           The image does not use structured "
    "exception handling",
    "                                                                           (SEH). No handlers can be called in "
    "this image.",
    "",
    "                                                                           The image is terminal server aware.",
    "",
    "",
});

// Golden section for ConsoleImage, built in pieces so tests can replace the Subsystem and
// DllCharacteristics rows, which lie between CheckSum and SizeOfStackReserve, as one string.
std::string OptionalHeaderSection() {
    std::string head = CrLf({
        FieldHeading(),
        Dashes(),
        "",
        kMagicRow,
        "",
        "  Major Linker Version                   0X8                                ",
        "",
        "  Minor Linker Version                   0X0                                ",
        "",
        "  Size Of Code                           0X3c00                             ",
        "",
        "  Size Of Initialized Data               0X2200                             ",
        "",
        "  Size Of Uninitialized Data             0X0                                ",
        "",
        "  Address Of Entry Point                 0X401f68                           ",
        "",
        "  Base Of Code                           0X1000                             ",
        "",
        "  Base Of Data                           0X5000                             ",
        "",
        "  Image Base                             0X400000                           ",
        "",
        "  Section Alignment                      0X1000                             ",
        "",
        "  File Alignment                         0X200                              ",
        "",
        "  Major Operating System Version         0X5                                ",
        "",
        "  Minor Operating System Version         0X0                                ",
        "",
        "  Major Image Version                    0X0                                ",
        "",
        "  Minor Image Version                    0Xffff                             ",
        "",
        "  Major Subsystem Version                0X5                                ",
        "",
        "  Minor Subsystem Version                0X1                                ",
        "",
        "  Win32 Version Value                    0X0                                ",
        "",
        "  Size Of Image                          0X9000                             ",
        "",
        "  SizeOfHeaders                          0X400                              ",
        "",
        "  CheckSum                               0X0                                ",
        "",
        "",
    });
    // After NumberOfRvaAndSizes come the sixteen data directory rows in entry order, showing the
    // three entries ConsoleImage sets.
    std::string tail = CrLf({
        "  SizeOfStackReserve                     0X100000                           ",
        "",
        "  SizeOfStackCommit                      0X1000                             ",
        "",
        "  SizeOfHeapReserve                      0X100000                           ",
        "",
        "  SizeOfHeapCommit                       0X1000                             ",
        "",
        "  LoaderFlags                            0X0                                ",
        "",
        "  NumberOfRvaAndSizes                    0X10                               ",
        "",
        "",
        "",
        "                                       IMAGE DATA DIRECTORY",
        "                                       --------------------",
        "",
        "  Name                                   Virtual Address                   Size",
        Dashes(),
        "",
        "  Export Table                           0X0                               0X0",
        "",
        "  Import Table                           0X8c44                            0X118",
        "",
        "  Resource Table                         0X0                               0X0",
        "",
        "  Exception Table                        0X0                               0X0",
        "",
        "  Certificate Table                      0X8600                            0X1a00",
        "",
        "  Base Relocation Table                  0X0                               0X0",
        "",
        "  Debugging Information                  0X0                               0X0",
        "",
        "  Architecture-specific Data             0X0                               0X0",
        "",
        "  Global Pointer Register                0X0                               0X0",
        "",
        "  Thread Local Storage (TLS) Table       0X0                               0X0",
        "",
        "  Load Configuration Tabl                0X0                               0X0",
        "",
        "  Bound Import Table                     0X0                               0X0",
        "",
        "  Import Address Table                   0X8000                            0X1a0",
        "",
        "  Delay Import Descriptor                0X0                               0X0",
        "",
        "  COM Runtime Descriptor                 0X0                               0X0",
        "",
        "  Reserved                               0X0                               0X0",
        "",
        "",
        Equals(),
    });
    // The order is the report's order: fields up to CheckSum, the two remark blocks, then the
    // remaining fields and the directory table.
    return Banner("OPTIONAL HEADER") + head + kSubsystemRows + kDllCharacteristicsRows + tail;
}

TEST(OptionalHeaderSection, ConsoleImageWithRemarksAndDataDirectory) {
    EXPECT_EQ(ReportOf(ConsoleImage().Build(), kPartOptionalHeader), OptionalHeaderSection());
}

TEST(OptionalHeaderSection, FieldsWithoutRemarkEntryWriteNothing) {
    // Subsystem 4 and DllCharacteristics 0x4000 have no entry: neither a
    // row nor an empty line stands for them. Magic 0 has no remark, and
    // NumberOfRvaAndSizes 6 still gets all sixteen directory rows.
    PeBuilder builder = ConsoleImage();
    builder.optional.Magic = 0;
    builder.optional.Subsystem = 4;
    builder.optional.DllCharacteristics = 0x4000;
    builder.optional.NumberOfRvaAndSizes = 6;
    std::string expected = OptionalHeaderSection();
    // The Magic row keeps its padding out to the remark column even with no remark.
    expected = Replaced(expected, kMagicRow, "  Magic                                  0X0                                ");
    // Removing both blocks in one replacement works only because they are adjacent in the golden
    // text.
    expected = Replaced(expected, kSubsystemRows + kDllCharacteristicsRows, "");
    // The search text ends in a space so the width holds: "0X10 " and "0X6  " are both five
    // characters, leaving the row's padding unchanged.
    expected = Replaced(expected, "  NumberOfRvaAndSizes                    0X10 ",
                        "  NumberOfRvaAndSizes                    0X6  ");
    EXPECT_EQ(ReportOf(builder.Build(), kPartOptionalHeader), expected);
}

TEST(OptionalHeaderSection, RemarkVariants) {
    // Each case changes the golden section in one place.
    struct Case {
        const char* what;
        // A plain function pointer; the lambdas below capture nothing, so each converts to it.
        void (*change)(IMAGE_OPTIONAL_HEADER32&);
        // Replaced turns the golden section into the expected one by putting to where from stood.
        std::string from, to;
    };
    // 0x0880 is 0x80 (force integrity) and 0x800 (no bind); 0xFFC01F68 + 0x400000 = 0x100001F68,
    // which cut to 32 bits is 0x1F68, and both entry-point strings are nine characters wide.
    const Case cases[] = {
        {"64-bit magic", [](IMAGE_OPTIONAL_HEADER32& o) { o.Magic = 0x20B; }, kMagicRow,
         "  Magic                                  0X20b                             This file is a 64 bit executable "
         "image"},
        {"ROM magic", [](IMAGE_OPTIONAL_HEADER32& o) { o.Magic = 0x107; }, kMagicRow,
         "  Magic                                  0X107                             This file is a ROM image"},
        {"one-line subsystem", [](IMAGE_OPTIONAL_HEADER32& o) { o.Subsystem = 2; }, kSubsystemRows,
         CrLf({"  Subsystem                              0X2                               Windows graphical user "
               "interface (GUI) subsystem.",
               "", ""})},
        {"unknown subsystem", [](IMAGE_OPTIONAL_HEADER32& o) { o.Subsystem = 0; }, kSubsystemRows,
         CrLf({"  Subsystem                              0X0                               Unknown subsystem.", "",
               ""})},
        {"first entry of six lines carries label and number on every row",
         [](IMAGE_OPTIONAL_HEADER32& o) { o.DllCharacteristics = 0x0880; }, kDllCharacteristicsRows,
         CrLf({
             "  DllCharacteristics                     0X880                             Code integrity checks are "
             "forced. If you set this",
             "  DllCharacteristics                     0X880                             flag and a section contains "
             "only uninitialized",
             "  DllCharacteristics                     0X880                             data, set the "
             "PointerToRawData member of",
             "  DllCharacteristics                     0X880                             IMAGE_SECTION_HEADER for that "
             "section to zero",
             "  DllCharacteristics                     0X880                             otherwise, the image will fail "
             "to load because the",
             "  DllCharacteristics                     0X880                             digital signature cannot be "
             "verified.",
             "",
             "                                                                           Do not bind the image.",
             "",
             "",
         })},
        {"entry point wraps modulo 2^32",
         [](IMAGE_OPTIONAL_HEADER32& o) { o.AddressOfEntryPoint = 0xFFC01F68; },
         "  Address Of Entry Point                 0X401f68 ",
         "  Address Of Entry Point                 0X1f68   "},
    };
    // Each case starts from a fresh ConsoleImage, so one change never carries into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PeBuilder builder = ConsoleImage();
        c.change(builder.optional);
        EXPECT_EQ(ReportOf(builder.Build(), kPartOptionalHeader),
                  Replaced(OptionalHeaderSection(), c.from, c.to));
    }
}

// The eight field rows of a section block in field order, each followed by
// an empty line; values as the report writes them.
std::string SectionFieldRows(const std::array<std::string, 8>& values) {
    // Labels in IMAGE_SECTION_HEADER order from Misc to NumberOfLinenumbers; Characteristics is
    // left out because its rows come with the remark rows.
    static const char* const kLabels[] = {
        "  Virtual Size",           "  Virtual Address",        "  Size Of Raw Data",      "  Pointer To RawData",
        "  Pointer To Relocations", "  Pointer To Linenumbers", "  Number Of Relocations", "  Number Of Linenumbers",
    };
    std::string rows;
    for (size_t i = 0; i < values.size(); ++i) {
        std::string row = kLabels[i];
        // resize both pads and cuts: values start at index 41, and a longer label would be
        // truncated; the longest here is 24 characters.
        row.resize(41, ' ');  // the value column
        row += values[i];
        // Likewise padded to 75 characters, so a value over 34 characters would be cut; "  Virtual
        // Size" padded to 41 plus "0X3a1c" reaches 47, then blanks to 75.
        row.resize(75, ' ');  // the remark column, where a blank stands for the missing remark
        // One more space makes each row 76 characters, and an empty line follows it.
        rows += row + " \r\n\r\n";
    }
    return rows;
}

// Wraps one section's rows: the quoted name line, heading and dashes, the eight field rows, the
// Characteristics rows, then closing dashes and blank lines; an empty remarkRows gives a block
// with no Characteristics row.
std::string SectionBlock(const std::string& name, const std::string& fieldRows, const std::string& remarkRows) {
    return CrLf({"", "", "  Section Name:  \"" + name + "\"", "",
                 FieldHeading(), Dashes(), "",
                 ""}) +
           fieldRows + remarkRows + CrLf({"", "", Dashes(), "", "", ""});
}

TEST(SectionHeaderSection, OneBlockPerSection) {
    PeBuilder builder;
    // 0x60000020 is code, execute and read: three remarks.
    builder.AddSection(".text", 0x1000, 0x60000020);
    // 0xC0300040 is initialized data, 4-byte alignment (0x00300000), read and write.
    builder.AddSection(".textbss", 0x5000, 0xC0300040);
    // A nameless section with Characteristics 0 gets an empty quoted name and no Characteristics
    // rows.
    builder.AddSection("", 0x6000, 0);
    // 0x42000008 is no padding, discardable and read.
    builder.AddSection(".reloc", 0x7000, 0x42000008);
    // Fields Build does not set are patched in the built bytes at their IMAGE_SECTION_HEADER
    // offsets: 8 Misc, 16 SizeOfRawData, 20 PointerToRawData, 24 and 28 the relocation and
    // line-number pointers, 32 and 34 their 16-bit counts.
    Bytes image = builder.Build();
    size_t text = PeBuilder::SectionHeaderAt(0);
    SetU32(image, text + 8, 0x3A1C);    // Misc
    SetU32(image, text + 16, 0x3C00);   // SizeOfRawData
    SetU32(image, text + 20, 0x400);    // PointerToRawData
    size_t bss = PeBuilder::SectionHeaderAt(1);
    // The largest 32-bit VirtualSize, expected verbatim as 0Xffffffff.
    SetU32(image, bss + 8, 0xFFFFFFFF);
    SetU32(image, bss + 24, 0x1234);    // PointerToRelocations
    SetU32(image, bss + 28, 0x5678);    // PointerToLinenumbers
    SetU16(image, bss + 32, 0xFFFF);    // NumberOfRelocations
    SetU16(image, bss + 34, 0x9);       // NumberOfLinenumbers

    std::string textBlock = SectionBlock(
        ".text",
        SectionFieldRows({"0X3a1c", "0X1000", "0X3c00", "0X400", "0X0", "0X0", "0X0", "0X0"}),
        CrLf({
            "  Characteristics                        0X60000020                        The section contains "
            "executable code.",
            "",
            "                                                                           The section can be executed "
            "as code.",
            "",
            "                                                                           The section can be read.",
            "",
            "",
        }));
    std::string bssBlock = SectionBlock(
        ".textbss",
        SectionFieldRows({"0Xffffffff", "0X5000", "0X0", "0X0", "0X1234", "0X5678", "0Xffff", "0X9"}),
        CrLf({
            "  Characteristics                        0Xc0300040                        The section contains "
            "initialized data.",
            "",
            "                                                                           Align data on a 4-byte "
            "boundary. This is valid",
            "                                                                           only for object files.",
            "",
            "                                                                           The section can be read.",
            "",
            "                                                                           The section can be written to.",
            "",
            "",
        }));
    std::string namelessBlock = SectionBlock(
        "",
        SectionFieldRows({"0X0", "0X6000", "0X0", "0X0", "0X0", "0X0", "0X0", "0X0"}),
        "");
    // A first entry of two lines: its second row already has blank columns.
    std::string relocBlock = SectionBlock(
        ".reloc",
        SectionFieldRows({"0X0", "0X7000", "0X0", "0X0", "0X0", "0X0", "0X0", "0X0"}),
        CrLf({
            "  Characteristics                        0X42000008                        The section should not be "
            "padded to the next",
            "                                                                           boundary.",
            "",
            "                                                                           The section can be discarded "
            "as needed.",
            "",
            "                                                                           The section can be read.",
            "",
            "",
        }));
    // Blocks follow section table order, and the section closes with an empty line and the equals
    // rule.
    std::string expected = Banner("SECTION HEADER") + textBlock + bssBlock + namelessBlock + relocBlock +
                           CrLf({"", Equals()});
    EXPECT_EQ(ReportOf(image, kPartSectionHeaders), expected);
}

TEST(SectionHeaderSection, NoSectionsGivesBannerAndSectionEnd) {
    PeBuilder builder;
    // With no sections the banner and closing rule stand alone, with no block between them.
    EXPECT_EQ(ReportOf(builder.Build(), kPartSectionHeaders), Banner("SECTION HEADER") + CrLf({"", Equals()}));
}

TEST(SectionHeaderSection, StopsAtTheHeldEntries) {
    PeBuilder builder;
    // NumberOfSections claims 65535 entries, more than the record holds.
    builder.numberOfSectionsOverride = 0xFFFF;
    Bytes image = builder.Build();
    // Room for every entry the record holds, all of them named.
    image.resize(PeBuilder::SectionHeaderAt(kMaxSectionHeaders) + 0x200, 0);
    // Only the first name byte is set; resize left the rest zero, so each name reads "S".
    for (int i = 0; i < kMaxSectionHeaders; ++i) SetU8(image, PeBuilder::SectionHeaderAt(i), 'S');
    std::string report = ReportOf(image, kPartSectionHeaders);

    size_t blocks = 0;
    // Searching again from at + 1 counts each block once.
    for (size_t at = report.find("Section Name:  \"S\""); at != std::string::npos;
         at = report.find("Section Name:  \"S\"", at + 1))
        ++blocks;
    // Exactly kMaxSectionHeaders blocks named S must appear, one per held entry.
    EXPECT_EQ(blocks, static_cast<size_t>(kMaxSectionHeaders));
    // The report must end with the last block's closing dashes followed by the section's equals
    // rule.
    std::string end = Dashes() + CrLf({"", "", "", "", Equals()});
    // Guards the substr below: with a shorter report, size() - end.size() would wrap around and
    // substr would throw.
    ASSERT_GE(report.size(), end.size());
    EXPECT_EQ(report.substr(report.size() - end.size()), end);
}

}  // namespace
}  // namespace tabrix::testing
