// The PE32+ reading (LayoutChoice::Auto): golden reports of small PE32+
// images, where the layout reading puts the section table, 8-byte import
// thunks, and the Auto reading of PE32 images, which is the default one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "report/report_parts.h"
#include "tests/damaged_images.h"
#include "tests/golden_text.h"
#include "tests/test_support.h"

namespace tabrix::testing {
namespace {

// Auto settles the layout from the image itself; the LayoutReading cases set it against the fixed
// Pe32 reading.
constexpr LayoutChoice kAuto = LayoutChoice::Auto;

// A value padded to its 34-character column.
std::string Value(const std::string& text) { return text + std::string(34 - text.size(), ' '); }

// A section of a report, from its banner up to the next banner.
std::string SectionOf(const std::string& report, const std::string& title) {
    // When the banner is missing, start is npos and start + 1 wraps to 0, so the next search runs
    // over the whole report; the return below still yields an empty string.
    size_t start = report.find(Banner(title));
    // The section stops at the next place where three CRLFs, an Equals() line, a CRLF and 56
    // spaces follow one another. The search begins one character past start, so a match at start
    // itself cannot end the section at length zero.
    size_t end = report.find("\r\n\r\n\r\n" + Equals() + "\r\n" + std::string(56, ' '), start + 1);
    // With no later banner, end is npos and substr takes everything to the end of the report,
    // which is how the last section is read.
    return start == std::string::npos ? "" : report.substr(start, end == std::string::npos ? end : end - start);
}

// Kept apart from the rest of the section so the 240-byte test can swap these rows out whole.
// 0X140 is bits 0x40 and 0x100; each bit with a remark gets its own block, with the first remark
// on the labelled row and its wrapped text on rows indented to the remark column.
const std::string kSampleDllCharacteristicsRows = CrLf({
    "  DllCharacteristics                     0X140                             The DLL can be relocated at load time.",
    "",
    "                                                                           The image is compatible with data "
    "execution",
    "                                                                           prevention (DEP).",
    "",
    "",
});

// The x86_64 sample's OPTIONAL HEADER section: no Base Of Data row, and the
// entry point at the 64-bit preferred base.
std::string SampleOptionalHeaderSection() {
    // Golden text for the image BuildPe32PlusSampleImage returns. The Address Of Entry Point row
    // shows ImageBase plus the RVA: 0x180000000 + 0x1000 = 0x180001000. The Import size 0x64 is 60
    // bytes of three descriptors plus 8-byte lookup arrays of 24 and 16 bytes.
    return Banner("OPTIONAL HEADER") +
           CrLf({
               FieldHeading(),
               Dashes(),
               "",
               "  Magic                                  0X20b                             This file is a 64 bit "
               "executable image",
               "",
               "  Major Linker Version                   0X8                                ",
               "",
               "  Minor Linker Version                   0X0                                ",
               "",
               "  Size Of Code                           0X0                                ",
               "",
               "  Size Of Initialized Data               0X0                                ",
               "",
               "  Size Of Uninitialized Data             0X0                                ",
               "",
               "  Address Of Entry Point                 0X180001000                        ",
               "",
               "  Base Of Code                           0X1000                             ",
               "",
               "  Image Base                             0X180000000                        ",
               "",
               "  Section Alignment                      0X1000                             ",
               "",
               "  File Alignment                         0X200                              ",
               "",
               "  Major Operating System Version         0X4                                ",
               "",
               "  Minor Operating System Version         0X0                                ",
               "",
               "  Major Image Version                    0X0                                ",
               "",
               "  Minor Image Version                    0X0                                ",
               "",
               "  Major Subsystem Version                0X4                                ",
               "",
               "  Minor Subsystem Version                0X0                                ",
               "",
               "  Win32 Version Value                    0X0                                ",
               "",
               "  Size Of Image                          0X4000                             ",
               "",
               "  SizeOfHeaders                          0X400                              ",
               "",
               "  CheckSum                               0X0                                ",
               "",
               "  Subsystem                              0X2                               Windows graphical user "
               "interface (GUI) subsystem.",
               "",
               "",
           }) +
           kSampleDllCharacteristicsRows +
           CrLf({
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
               "  Export Table                           0X2000                            0X52",
               "",
               "  Import Table                           0X3028                            0X64",
               "",
               "  Resource Table                         0X0                               0X0",
               "",
               "  Exception Table                        0X0                               0X0",
               "",
               "  Certificate Table                      0X0                               0X0",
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
               "  Import Address Table                   0X0                               0X0",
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
}

// The heading above each module's thunk rows. EightByteThunks also cuts its report at this text,
// which works because that image has a single module.
const std::string kThunkHeading =
    "  Address of the Function                Importing Function Name                                          "
    "Ordinal(If Present)";

// One import block's descriptor rows, module name and thunk heading.
std::vector<std::string> DescriptorRows(const std::string& originalFirstThunk, const std::string& name,
                                        const std::string& firstThunk, const std::string& module) {
    // Time Date Stamp and Forwarder Chain stay 0 because AddImports zero-initialises each
    // descriptor and sets only the three RVAs passed here. Value pads each RVA to the 34-character
    // column so the remark starts where the report puts it.
    return {
        "  Original First Thunk                   " + Value(originalFirstThunk) +
            "RVA to original unbound Import Address Table",
        "",
        "  Time Date Stamp                        0X0                               Not bound",
        "",
        "  Forwarder Chain                        0X0                               Forward chain is there",
        "",
        "  Name                                   " + Value(name) + "RVA to name of the module",
        "",
        "  First Thunk                            " + Value(firstThunk) +
            "RVA to IAT(if bound this IAT has actual addresses)",
        "",
        "",
        "",
        "  Name of importing Module = " + module,
        "",
        kThunkHeading,
        Dashes(),
        "",
    };
}

// Ends every line, the last one included, with CRLF, so blocks built this way can be appended to
// one another directly.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

TEST(Pe32PlusReport, SampleWithExportsAndImportsByNameAndByOrdinal) {
    // Read with the Auto choice: Magic 0x20b must lead to the 64-bit header, since an ImageBase of
    // 0x180000000 only fits there.
    const std::string report = ReportOf(BuildPe32PlusSampleImage(), kDefaultParts, kAuto);
    EXPECT_EQ(SectionOf(report, "OPTIONAL HEADER"), SampleOptionalHeaderSection());
    // The export directory and its arrays lie where the PE32 sample has
    // them, and the EXPORT TABLE reads them the same way.
    EXPECT_EQ(SectionOf(report, "EXPORT TABLE"), SectionOf(ReportOf(BuildSampleImage(), kDefaultParts), "EXPORT TABLE"));
    // 8-byte thunks: the slots advance by 8, and bit 63 marks the ordinal.
    const std::string heading = Lines({FieldHeading(),
                                       Dashes(), "", ""});
    // The rows list lookup-array slots. KERNEL32.dll's array starts at 0x3064, after three 20-byte
    // descriptors from 0x3028; its second slot is 0x3064 + 8 = 0x306c, and its 24 bytes end at
    // 0x307c, where WS2_32.dll's array starts. The ordinal row leaves the name column empty and
    // shows 0X17 under the ordinal heading.
    EXPECT_EQ(SectionOf(report, "IMPORT TABLE"),
              Banner("IMPORT TABLE") + heading + Lines(DescriptorRows("0X3064", "0X30a4", "0X3000", "KERNEL32.dll")) +
                  Lines({
                      "  0X3064                                 GetTickCount" + std::string(54, ' ') + " ",
                      "",
                      "  0X306c                                 Sleep" + std::string(61, ' ') + " ",
                      "",
                      Dashes(),
                      "",
                      "",
                      "",
                      Dashes(),
                  }) +
                  heading + Lines(DescriptorRows("0X307c", "0X30b2", "0X3018", "WS2_32.dll")) +
                  Lines({
                      "  0X307c" + std::string(99, ' ') + "0X17",
                      "",
                      Dashes(),
                      "",
                      "",
                      "",
                      "",
                  }) +
                  Equals());
}

TEST(Pe32PlusReport, OddImageWith240ByteOptionalHeader) {
    PeBuilder builder(ImageLayout::Pe32Plus);
    // One 16-byte section and no exports or imports, so the expected text zeroes the Export and
    // Import directory rows.
    builder.AddSection(".data", 0x1000, 0xC0000040).data.assign(0x10, 0x5A);
    // The PE32+ constructor sets SizeOfOptionalHeader to sizeof(IMAGE_OPTIONAL_HEADER64), so
    // SectionTableOffset puts the table 16 bytes later than for a 224-byte header.
    ASSERT_EQ(builder.fileHeader.SizeOfOptionalHeader, 240);
    IMAGE_OPTIONAL_HEADER64& optional = builder.optional64;
    // Bits 0x4000, 0x0020 and 0x0001 have no remark; 0x0080's six lines
    // all carry the label and the number.
    optional.DllCharacteristics = 0xE0A1;
    // With the ImageBase below, the sum is 0xFFFFFFFFFFFFF000 + 0x1234 = 0x10000000000000234, and
    // the row shows the low 64 bits, 0x234.
    optional.AddressOfEntryPoint = 0x1234;
    optional.ImageBase = 0xFFFFFFFFFFFFF000u;  // the entry point wraps modulo 2^64
    // The four size fields take values above 32 bits, including the top bit alone and all ones, so
    // each row must print all 64 bits.
    optional.SizeOfStackReserve = 0x100000000u;
    optional.SizeOfStackCommit = 0x123456789ABCu;
    optional.SizeOfHeapReserve = 0x8000000000000000u;
    optional.SizeOfHeapCommit = 0xFFFFFFFFFFFFFFFFu;
    // Set explicitly because Build fills SizeOfImage only when it is 0. Left unset, it would
    // become 0x2000, the .data section's end rounded up to 0x1000, instead of the sample's 0x4000.
    optional.SizeOfImage = 0x4000;
    // 0x11 declares one directory more than the array holds. The expected text changes only the
    // count row and still lists sixteen directories, ending at Reserved.
    optional.NumberOfRvaAndSizes = 0x11;
    // Index 15 is the row the report names Reserved, so its RVA and size replace that row's zeros.
    optional.DataDirectory[15] = {0xFFFFFFFF, 0x10};

    std::string expected = SampleOptionalHeaderSection();
    // Each from string carries its row label or its 34-column padding, so it picks out one row's
    // value rather than a prefix shared with another value. For 0xE0A1 the remarks come in rising
    // bit order: 0x0080, then 0x2000, then 0x8000.
    const struct {
        std::string from, to;
    } changes[] = {
        {Value("0X180001000"), Value("0X234")},
        {Value("0X180000000"), Value("0Xfffffffffffff000")},
        {kSampleDllCharacteristicsRows,
         CrLf({
             "  DllCharacteristics                     0Xe0a1                            Code integrity checks are "
             "forced. If you set this",
             "  DllCharacteristics                     0Xe0a1                            flag and a section contains "
             "only uninitialized",
             "  DllCharacteristics                     0Xe0a1                            data, set the "
             "PointerToRawData member of",
             "  DllCharacteristics                     0Xe0a1                            IMAGE_SECTION_HEADER for that "
             "section to zero",
             "  DllCharacteristics                     0Xe0a1                            otherwise, the image will fail "
             "to load because the",
             "  DllCharacteristics                     0Xe0a1                            digital signature cannot be "
             "verified.",
             "",
             "                                                                           A WDM driver.",
             "",
             "                                                                           The image is terminal server "
             "aware.",
             "",
             "",
         })},
        {"SizeOfStackReserve                     " + Value("0X100000"),
         "SizeOfStackReserve                     " + Value("0X100000000")},
        {"SizeOfStackCommit                      " + Value("0X1000"),
         "SizeOfStackCommit                      " + Value("0X123456789abc")},
        {"SizeOfHeapReserve                      " + Value("0X100000"),
         "SizeOfHeapReserve                      " + Value("0X8000000000000000")},
        {"SizeOfHeapCommit                       " + Value("0X1000"),
         "SizeOfHeapCommit                       " + Value("0Xffffffffffffffff")},
        {"NumberOfRvaAndSizes                    0X10 ", "NumberOfRvaAndSizes                    0X11 "},
        {"  Export Table                           0X2000                            0X52",
         "  Export Table                           0X0                               0X0"},
        {"  Import Table                           0X3028                            0X64",
         "  Import Table                           0X0                               0X0"},
        {"  Reserved                               0X0                               0X0",
         "  Reserved                               0Xffffffff                        0X10"},
    };
    for (const auto& change : changes) expected = Replaced(expected, change.from, change.to);
    // Only the optional header and section header parts are requested, and the optional header
    // section is cut out with SectionOf for comparison.
    const std::string report = ReportOf(builder.Build(), kPartOptionalHeader | kPartSectionHeaders, kAuto);
    EXPECT_EQ(SectionOf(report, "OPTIONAL HEADER"), expected);

    // The section table is read behind the 240-byte header: the same
    // section as the PE32 builder writes behind its 224 bytes.
    PeBuilder pe32;
    // The same section in a builder with the default layout. Matching SECTION HEADER rows show the
    // reader found the entry after 240 bytes in one image and after 224 in the other.
    pe32.AddSection(".data", 0x1000, 0xC0000040).data.assign(0x10, 0x5A);
    // The one-part report is compared whole, so the SECTION HEADER section cut from the two-part
    // report must match it exactly.
    EXPECT_EQ(SectionOf(report, "SECTION HEADER"), ReportOf(pe32.Build(), kPartSectionHeaders));
}

// Eight-byte lookup entries: bit 63, not bit 31, marks an ordinal, the
// name's RVA is the low 31 bits, and only an all-zero entry ends the array.
TEST(Pe32PlusReport, EightByteThunks) {
    PeBuilder builder(ImageLayout::Pe32Plus);
    // The section comes first so that AddImports and PutThunk, which look up their target section
    // by RVA, have somewhere to write.
    builder.AddSection(".idata", 0x3000, 0xC0000040);
    // Address array at 0x3000 (5 entries), descriptors at 0x3028, lookup
    // array at 0x3050, hint/name entries of A, B, C, D from 0x3078 on.
    builder.AddImports(0x3000, {{"M.dll", {{"A"}, {"B"}, {"C"}, {"D"}}}});
    // High bits other than 63 are set too; the row shows 0X17, so only the low 16 bits give the
    // ordinal.
    builder.PutThunk(0x3050, IMAGE_ORDINAL_FLAG64 | 0xCAFE0017u);
    // A 4-byte thunk would read bit 31 as the ordinal flag, but here it is ignored: the low 31
    // bits give 0x307C, B's hint/name entry.
    builder.PutThunk(0x3058, 0x80000000u | 0x307Cu);
    // Bits between 36 and 62 are set as well; the low 31 bits still give 0x3080, C's entry.
    builder.PutThunk(0x3060, 0x7654321000000000u | 0x3080u);
    // This entry replaces D's and is not all zero, so the list goes on to the zero terminator
    // AddImports left at 0x3070.
    builder.PutThunk(0x3068, 0x100000000u);  // RVA 0: no section holds it

    const std::string report = ReportOf(builder.Build(), kPartImportTable, kAuto);
    const std::string rows = Lines({
        "  0X3050" + std::string(99, ' ') + "0X17",
        "",
        "  0X3058                                 B" + std::string(65, ' ') + " ",
        "",
        "  0X3060                                 C" + std::string(65, ' ') + " ",
        "",
        "  0X3068" + std::string(100, ' '),
        "",
        Dashes(),
    });
    // With one module, the first heading is the only one, so the text from it onward is that
    // module's rows, the closing dashes and the final rule.
    EXPECT_EQ(report.substr(report.find(kThunkHeading)), kThunkHeading + "\r\n" + Dashes() + "\r\n\r\n" + rows +
                                                             "\r\n\r\n\r\n\r\n" + Equals());
}

// Where each reading puts the section table and which layout it settles
// on, by the choice, Magic and SizeOfOptionalHeader. A one-section table
// is planted at each place it could start, with its place as its name.
TEST(LayoutReading, SectionTableLayoutAndThunkWidth) {
    // Per case: the choice, the Magic and SizeOfOptionalHeader patched in, and what the reader
    // must settle on. In these cases, Pe32 always puts the table at 24 + 224 = 248. Auto puts it
    // at 24 plus the size field, e.g. 24 + 8 = 32, and gives pe32+ with 8-byte thunks only for
    // Magic 0x20B.
    const struct {
        LayoutChoice choice;
        uint16_t magic, sizeOfOptionalHeader;
        const char* layoutName;
        uint32_t thunkSize;
        bool pe32PlusReadAsPe32;
        const char* firstSection;
    } cases[] = {
        {LayoutChoice::Pe32, 0x10B, 224, "pe32", 4, false, "at248"},
        {LayoutChoice::Pe32, 0x20B, 240, "pe32", 4, true, "at248"},
        {LayoutChoice::Pe32, 0x10B, 256, "pe32", 4, false, "at248"},
        {LayoutChoice::Auto, 0x10B, 224, "pe32", 4, false, "at248"},
        {LayoutChoice::Auto, 0x10B, 240, "pe32", 4, false, "at264"},
        {LayoutChoice::Auto, 0x107, 256, "pe32", 4, false, "at280"},
        {LayoutChoice::Auto, 0x20B, 240, "pe32+", 8, false, "at264"},
        {LayoutChoice::Auto, 0x20B, 224, "pe32+", 8, false, "at248"},
        {LayoutChoice::Auto, 0x20B, 256, "pe32+", 8, false, "at280"},
        {LayoutChoice::Auto, 0x20B, 8, "pe32+", 8, false, "at32"},
    };
    for (const auto& c : cases) {
        // Labels any failure with the case it came from.
        SCOPED_TRACE(std::string(c.layoutName) + " magic " + std::to_string(c.magic) + " size " +
                     std::to_string(c.sizeOfOptionalHeader));
        // Built with no sections and then patched byte by byte, so the header fields hold exactly
        // the case's values.
        PeBuilder builder;
        Bytes bytes = builder.Build();
        const size_t lfanew = static_cast<size_t>(builder.dos.e_lfanew);
        // One section entry although none was built; its bytes come from a planted name and the
        // zero fill around it.
        SetU16(bytes, lfanew + kFileHeaderFromSignature + 2, 1);  // NumberOfSections
        // Offset 16 in the file header is SizeOfOptionalHeader, which Auto uses to place the
        // table.
        SetU16(bytes, lfanew + kFileHeaderFromSignature + 16, c.sizeOfOptionalHeader);
        // Names go at each candidate start, 24 bytes past the signature plus a header size of 8,
        // 224, 240 or 256. A name such as at248 with its NUL is six bytes, so the 16-byte spacing
        // keeps the names apart.
        for (size_t at : {32, 248, 264, 280}) {
            std::string name = "at" + std::to_string(at);
            std::memcpy(bytes.data() + lfanew + at, name.c_str(), name.size() + 1);
        }
        // Magic sits 24 bytes past the signature, clear of every planted name.
        SetU16(bytes, lfanew + kOptionalHeaderFromSignature, c.magic);

        // LoadImage reads from a file, so the bytes go to a scratch directory first.
        ScratchDir dir;
        WriteBytes(dir.Path("image.dll"), bytes);
        CImageFile image;
        image.SetFileName(dir.Path("image.dll").c_str());
        image.SetLayoutChoice(c.choice);
        // Any other result stops the test, because the checks below need a loaded image.
        ASSERT_EQ(LoadImage(image), LoadStep::None);
        EXPECT_STREQ(image.LayoutName(), c.layoutName);
        EXPECT_EQ(image.ThunkSize(), c.thunkSize);
        // Among these cases, this is true only for the Pe32 choice with Magic 0x20B.
        EXPECT_EQ(image.Pe32PlusReadAsPe32(), c.pe32PlusReadAsPe32);
        // Name is an 8-byte field; reading it as a C string works because each planted name
        // carries its NUL within those eight bytes.
        EXPECT_STREQ(reinterpret_cast<const char*>(image.m_sectionHeaders[0].Name), c.firstSection);
    }
}

}  // namespace
}  // namespace tabrix::testing
