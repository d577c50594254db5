// The provenance parts of the built image that holds every structure,
// each compared whole with its golden text (CR LF included).
#include <gtest/gtest.h>

#include <string>

#include "report/report_parts.h"
#include "tests/provenance_images.h"
#include "tests/test_support.h"

namespace tabrix::testing {
namespace {

// There are three entries, in the order PutDebugEntry writes them: RSDS, NB10, then Type 12, which
// has no CodeView record and is printed as raw payload. SizeOfData 44 is RSDS's 24 fixed bytes,
// the 19-character path and its NUL; 27 is NB10's 16 fixed bytes, 10 characters and a NUL.
TEST(DebugPart, EveryEntryWithItsCodeViewRecordOrPayload) {
    // The 20-byte payload prints 16 bytes to a line, so its last 4 bytes wrap onto a second line.
    // TimeDateStamp is the same in every entry because PutDebugEntry sets one constant.
    std::string expected = PartHead("DEBUG DIRECTORY") + CrLf({
                "  Entry 1",
        "",
        "    Characteristics                      0X0                                ",
        "",
        "    TimeDateStamp                        0X4a5bc60f                        2009-07-13 23:41:03 UTC",
        "",
        "    MajorVersion                         0X0                                ",
        "",
        "    MinorVersion                         0X0                                ",
        "",
        "    Type                                 0X2                               CodeView: where the PDB is",
        "",
        "    SizeOfData                           44                                 ",
        "",
        "    AddressOfRawData                     0X4060                             ",
        "",
        "    PointerToRawData                     0Xa60                              ",
        "",
        "    CodeView record",
        "",
        "      CvSignature                        RSDS                               ",
        "",
        "      Guid                               00112233-4455-6677-8899-AABBCCDDEEFF ",
        "",
        "      Age                                0X3                                ",
        "",
        "      PdbFileName                        C:\\build\\sample.pdb                ",
        "",
        "  Entry 2",
        "",
        "    Characteristics                      0X0                                ",
        "",
        "    TimeDateStamp                        0X4a5bc60f                        2009-07-13 23:41:03 UTC",
        "",
        "    MajorVersion                         0X0                                ",
        "",
        "    MinorVersion                         0X0                                ",
        "",
        "    Type                                 0X2                               CodeView: where the PDB is",
        "",
        "    SizeOfData                           27                                 ",
        "",
        "    AddressOfRawData                     0X40a0                             ",
        "",
        "    PointerToRawData                     0Xaa0                              ",
        "",
        "    CodeView record",
        "",
        "      CvSignature                        NB10                               ",
        "",
        "      Offset                             0X0                                ",
        "",
        "      Signature                          0X4a5bc60f                         ",
        "",
        "      Age                                0X2                                ",
        "",
        "      PdbFileName                        sample.pdb                         ",
        "",
        "  Entry 3",
        "",
        "    Characteristics                      0X0                                ",
        "",
        "    TimeDateStamp                        0X4a5bc60f                        2009-07-13 23:41:03 UTC",
        "",
        "    MajorVersion                         0X0                                ",
        "",
        "    MinorVersion                         0X0                                ",
        "",
        "    Type                                 0Xc                               counts of compiler features used",
        "",
        "    SizeOfData                           20                                 ",
        "",
        "    AddressOfRawData                     0X40d0                             ",
        "",
        "    PointerToRawData                     0Xad0                              ",
        "",
        "    payload                              20 bytes                           ",
        "",
        "      00 00 00 00 10 00 00 00 10 00 00 00 00 00 00 00",
        "      0f 00 00 00",
        "",
        Equals(),
    });
    // Each PointerToRawData is 0x3600 below its AddressOfRawData because SetPayloadPointers maps
    // every RVA through the .debug section header, so moving that section's raw data moves all
    // three. The text is compared whole, so column widths and trailing spaces count.
    EXPECT_EQ(ReportOf(ProvenanceImage(), kPartDebug), expected);
}

// The key and checksum_computed agree because LinkerRichChecksum sums only the bytes below 0x80
// before WriteRichHeader writes anything there. Any change to those leading bytes changes both
// values together.
TEST(RichPart, OffsetKeyChecksumAndEntries) {
    // The rows keep the order and counts of WriteRichHeader's pairs, so a pair changed there must
    // change here.
    std::string expected = PartHead("RICH HEADER") + CrLf({
                "  offset                                 0X80                              the file offset of \"DanS\"",
        "",
        "  key                                    0X8ad46be2                        the mask every value is XORed with",
        "",
        "  checksum_computed                      0X8ad46be2                        equals the key",
        "",
        "  Entries",
        "",
        "  ProductId   BuildNumber   Count     Product               Toolset",
        Dashes(),
        "  0X104       31332         12        Utc1900_C             Visual Studio 2015 or later (14.x)",
        "  0X105       31332         30        Utc1900_CPP           Visual Studio 2015 or later (14.x)",
        "  0X102       31396         1         Linker1400            Visual Studio 2015 or later (14.x)",
        "",
        Equals(),
    });
    EXPECT_EQ(ReportOf(ProvenanceImage(), kPartRich), expected);
}

// Nothing in ProvenanceImage writes CheckSum, so it stays 0 and the note "differs" follows. 0xcfa7
// is the same value the parts test holds against pefile for this image, and it covers the appended
// certificate table. Any change to how ProvenanceImage builds the image changes it.
TEST(ChecksumPart, StoredBesideComputed) {
    std::string expected = PartHead("CHECKSUM") + CrLf({
                "  CheckSum                               0X0                                ",
        "",
        "  computed                               0Xcfa7                            differs from CheckSum",
        "",
        Equals(),
    });
    EXPECT_EQ(ReportOf(ProvenanceImage(), kPartChecksum), expected);
}

// AppendCertificates rounds the file to a multiple of 8 first, and here the table starts at 0xe00.
// dwLength 21 counts the 8-byte header and 13 content bytes. With its padding the entry takes 24
// bytes, so the second entry starts at 0xe00 + 0x18 = 0xe18.
TEST(CertificatesPart, EveryEntryAtItsFileOffset) {
    std::string expected = PartHead("CERTIFICATES") + CrLf({
                "  Entry 1",
        "",
        "    offset                               0Xe00                             file offset of the entry",
        "",
        "    dwLength                             21                                bytes, this header included",
        "",
        "    wRevision                            0X200                             revision 2.0, the current one",
        "",
        "    wCertificateType                     0X2                               PKCS#7 signed data: an Authenticode signature",
        "",
        "  Entry 2",
        "",
        "    offset                               0Xe18                             file offset of the entry",
        "",
        "    dwLength                             16                                bytes, this header included",
        "",
        "    wRevision                            0X200                             revision 2.0, the current one",
        "",
        "    wCertificateType                     0X1                               an X.509 certificate",
        "",
        Equals(),
    });
    // The offsets come from the security directory as file offsets, so the entries are found
    // although no section holds them.
    EXPECT_EQ(ReportOf(ProvenanceImage(), kPartCertificates), expected);
}

// cb 72 is sizeof IMAGE_COR20_HEADER as AddClrHeader stores it, and MetaData's 0x5048 is kClrRva +
// 72, the byte right after the header. Flags 0x9 prints one line per set bit, 0x1 and 0x8. Every
// directory AddClrHeader leaves unset shows 0 because the header is value-initialized.
TEST(ClrPart, FieldsFlagsAndMetadataVersion) {
    // metadata_version comes from the root at 0x5048, whose length field of 12 covers "v4.0.30319"
    // plus two zero bytes; the version is shown without those zeros.
    std::string expected = PartHead("CLR HEADER") + CrLf({
                "  cb                                     72                                the header's size in bytes",
        "",
        "  MajorRuntimeVersion                    0X2                                ",
        "",
        "  MinorRuntimeVersion                    0X5                                ",
        "",
        "  MetaData",
        "",
        "    VirtualAddress                       0X5048                             ",
        "",
        "    Size                                 64                                 ",
        "",
        "  Flags                                  0X9                               holds IL code only",
        "                                                                           signed with a strong name",
        "",
        "  EntryPointToken                        0X6000001                         the metadata token of the entry method",
        "",
        "  Resources",
        "",
        "    VirtualAddress                       0X0                                ",
        "",
        "    Size                                 0                                  ",
        "",
        "  StrongNameSignature",
        "",
        "    VirtualAddress                       0X5100                             ",
        "",
        "    Size                                 128                                ",
        "",
        "  CodeManagerTable",
        "",
        "    VirtualAddress                       0X0                                ",
        "",
        "    Size                                 0                                  ",
        "",
        "  VTableFixups",
        "",
        "    VirtualAddress                       0X0                                ",
        "",
        "    Size                                 0                                  ",
        "",
        "  ExportAddressTableJumps",
        "",
        "    VirtualAddress                       0X0                                ",
        "",
        "    Size                                 0                                  ",
        "",
        "  ManagedNativeHeader",
        "",
        "    VirtualAddress                       0X0                                ",
        "",
        "    Size                                 0                                  ",
        "",
        "  metadata_version                       v4.0.30319                         ",
        "",
        Equals(),
    });
    // StrongNameSignature 0x5100 and 128 match the 0x80 bytes AddClrHeader puts at kClrRva +
    // 0x100.
    EXPECT_EQ(ReportOf(ProvenanceImage(), kPartClr), expected);
}

}  // namespace
}  // namespace tabrix::testing
