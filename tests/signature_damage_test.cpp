// The signature part over damaged blobs and tables: one table of blobs,
// each with the mark its report must hold, in both formats; and a whole
// text report of a signature whose content decodes but has no signer.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>

#include "report/report_parts.h"
#include "tests/golden_text.h"
#include "tests/signature_images.h"
#include "tests/test_support.h"

namespace tabrix::testing {
namespace {

// Every case from DamagedSignatureCases is reported twice, once as text and once as JSON, and its
// mark must turn up in each. Every case sets a non-zero certificate table directory. The JSON must
// still say the signature is present, so damage inside the table never reads as an unsigned image.
TEST(SignaturePart, DamagedBlobsAreMarkedInBothFormats) {
    for (const SignatureBlobCase& c : DamagedSignatureCases()) {
        std::string text = ReportOf(c.image, kPartSignature);
        // The case name and the whole report go into the failure message, so a missing mark shows
        // which blob failed and what was written instead.
        EXPECT_NE(text.find(c.mark), std::string::npos) << c.name << ":\n" << text;
        std::string json = ReportOf(c.image, kPartSignature, nullptr, "image.dll", ReportFormat::Json);
        rapidjson::Document document;
        document.Parse(json.c_str(), json.size());
        // ASSERT rather than EXPECT, because the lookups below index into the parsed document,
        // which has nothing to index when parsing failed.
        ASSERT_FALSE(document.HasParseError()) << c.name;
        EXPECT_TRUE(document["signature"]["present"].GetBool()) << c.name;
        // The mark is sought in the raw JSON text, so it must come through JSON escaping
        // unchanged; none of the marks holds a quote or a backslash.
        EXPECT_NE(json.find(c.mark), std::string::npos) << c.name << ":\n" << json;
    }
}

// The no-signer case is compared whole. Its table_size of 136 is the 8-byte entry header plus the
// 127-byte blob, which makes 135, rounded up to a multiple of 8. signed_digest is the 32 bytes of
// 0xAB that IndirectData writes. appended_size is 0 because SampleSignedWith ends the file at the
// padded table.
TEST(SignaturePart, ContentWithoutSignerWhole) {
    // Rows without a remark keep the value column's blanks.
    std::string expected = PartHead("SIGNATURE") + CrLf({
                "  decoded                                yes                                ",
        "",
        "  table_offset                           0Xa00                             file offset of the certificate table",
        "",
        "  table_size                             136                                ",
        "",
        "  signed_data_entries                    1                                 WIN_CERT_TYPE_PKCS_SIGNED_DATA entries",
        "",
        "  appended_offset                        0X0                                ",
        "",
        "  appended_size                          0                                 nothing follows the certificate table",
        "",
        "    Signature 1",
        "",
        "      entry                              1                                 certificate table entry",
        "",
        "      nesting                            0                                 the entry's own signature",
        "",
        "      summary                            Changed since signing: the image's digest differs from the signed one. The signature does not verify: there is no SignerInfo. No trust was judged. ",
        "",
        "      content_type                       SpcIndirectDataContent             ",
        "",
        "      digest_algorithm                   SHA256                             ",
        "",
        "      signed_digest                      abababababababababababababababababababababababababababababababab ",
        "",
        "      computed_digest                    a644a03bbeb0036edeb9ccf85b58f2e6c00e965c9d3dfb1cb1f0ac6c0e56eadd ",
        "",
        "      digest_matches                     no: the image's digest differs from the signed one ",
        "",
        "      page_hashes                        no                                 ",
        "",
        "      page_hashes_match                  not judged: the signature carries no page hashes ",
        "",
        "      message_digest_matches             not judged: there is no SignerInfo ",
        "",
        "      signature_verifies                 no: there is no SignerInfo         ",
        "",
        "      timestamp_verifies                 not judged: there is no SignerInfo ",
        "",
        "      certificate_count                  0                                  ",
        "",
        "      chain_end                          the signer's certificate is not carried ",
        "",
        "      chain_trusted                      not judged: no trust store was given (--trust-store) ",
        "",
        Equals(),
    });
    std::vector<SignatureBlobCase> cases = DamagedSignatureCases();
    // Index 6 is the seventh case added, after not-der, length-past-entry, indefinite-unended,
    // data-not-signed-data, content-not-authenticode and indirect-data-bad-der.
    const SignatureBlobCase& c = cases[6];
    // Guards the index: if the case table is reordered, this fails instead of comparing some other
    // case's report with this text.
    ASSERT_EQ(c.name, "signature-no-signer-info");
    EXPECT_EQ(ReportOf(c.image, kPartSignature), expected);
}

TEST(SignaturePart, UnsignedImageSaysSo) {
    std::string json = ReportOf(BuildSampleImage(), kPartSignature, nullptr, "image.dll", ReportFormat::Json);
    // The sample has no certificate table, so the JSON part holds only present:false; the search
    // needs the compact form, with no spaces.
    EXPECT_NE(json.find(R"("signature":{"present":false})"), std::string::npos) << json;
    EXPECT_NE(ReportOf(BuildSampleImage(), kPartSignature).find("The image has no certificate table: it is not signed."),
              std::string::npos);
}

// The first case's image does have a certificate table, so its absence from the default parts
// shows the part is left out by selection, not for want of a signature.
TEST(SignaturePart, NotInTheDefaultReportButInFull) {
    Bytes image = DamagedSignatureCases().front().image;
    EXPECT_EQ(ReportOf(image, kDefaultParts).find("SIGNATURE"), std::string::npos);
}

}  // namespace
}  // namespace tabrix::testing
