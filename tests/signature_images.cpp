#include "tests/signature_images.h"

#include "tests/pe_builder.h"

namespace tabrix::testing {

namespace {
// One DER element: tag, definite length, value.
Bytes Tlv(uint8_t tag, const Bytes& value) {
    Bytes out = {tag};
    size_t size = value.size();
    if (size < 0x80) {
        out.push_back(static_cast<uint8_t>(size));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<uint8_t>(size >> 8));
        out.push_back(static_cast<uint8_t>(size));
    }
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

const Bytes kSignedDataOid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
const Bytes kDataOid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
const Bytes kSpcIndirectDataOid = {0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x01, 0x04};
const Bytes kSpcPeImageDataOid = {0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x01, 0x0F};
const Bytes kSha256Oid = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
const Bytes kRsaOid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
const Bytes kNestedSignatureOid = {0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x04, 0x01};

// ContentInfo { signedData, [0] SignedData { version 1, digestAlgorithms,
// contentInfo { type, [0] content }, signerInfos } }, with no signer
// unless signerInfos holds one.
Bytes SignedData(const Bytes& contentType, const Bytes& content, const Bytes& signerInfos = {}) {
    Bytes contentInfo = Tlv(0x30, Join({contentType, content.empty() ? Bytes{} : Tlv(0xA0, content)}));
    Bytes algorithms = Tlv(0x31, Tlv(0x30, Join({kSha256Oid, {0x05, 0x00}})));
    Bytes signedData = Tlv(0x30, Join({{0x02, 0x01, 0x01}, algorithms, contentInfo, Tlv(0x31, signerInfos)}));
    return Tlv(0x30, Join({kSignedDataOid, Tlv(0xA0, signedData)}));
}

// A SignerInfo whose certificate is nowhere (an empty issuer, serial 1) and
// whose signature is 16 bytes of nothing, with nested as its one nested
// signature when it is not empty.
Bytes SignerInfo(const Bytes& nested) {
    Bytes issuerAndSerial = Tlv(0x30, Join({Tlv(0x30, {}), {0x02, 0x01, 0x01}}));
    Bytes unsignedAttributes =
        nested.empty() ? Bytes{} : Tlv(0xA1, Tlv(0x30, Join({kNestedSignatureOid, Tlv(0x31, nested)})));
    return Tlv(0x30, Join({{0x02, 0x01, 0x01}, issuerAndSerial, Tlv(0x30, Join({kSha256Oid, {0x05, 0x00}})),
                           Tlv(0x30, Join({kRsaOid, {0x05, 0x00}})), Tlv(0x04, Bytes(16, 0x5E)), unsignedAttributes}));
}

// SpcIndirectDataContent with a SHA-256 digest of 32 bytes of 0xAB.
Bytes IndirectData(const Bytes& peImageData) {
    Bytes attribute = Tlv(0x30, Join({kSpcPeImageDataOid, peImageData}));
    Bytes digestInfo = Tlv(0x30, Join({Tlv(0x30, Join({kSha256Oid, {0x05, 0x00}})), Tlv(0x04, Bytes(32, 0xAB))}));
    return Tlv(0x30, Join({attribute, digestInfo}));
}

void SetTableDirectory(Bytes& image, uint32_t offset, uint32_t size) {
    size_t entry = PeBuilder::kOptionalHeaderAt + 128;  // the PE32 security directory
    SetU32(image, entry, offset);
    SetU32(image, entry + 4, size);
}
}  // namespace

Bytes SampleSignedWith(const Bytes& blob) {
    Bytes image = BuildSampleImage();
    image.resize((image.size() + 7) & ~size_t{7});
    uint32_t table = static_cast<uint32_t>(image.size());
    uint32_t length = static_cast<uint32_t>(8 + blob.size());
    AppendU32(image, length);
    AppendU16(image, 0x0200);
    AppendU16(image, 0x0002);
    image.insert(image.end(), blob.begin(), blob.end());
    image.resize((image.size() + 7) & ~size_t{7});
    SetTableDirectory(image, table, static_cast<uint32_t>(image.size() - table));
    return image;
}

std::vector<SignatureBlobCase> DamagedSignatureCases() {
    std::vector<SignatureBlobCase> cases;
    auto add = [&](std::string name, Bytes image, std::string mark) {
        cases.push_back({"signature-" + std::move(name), std::move(image), std::move(mark)});
    };
    const std::string undecoded = "does not decode as PKCS#7";
    add("not-der", SampleSignedWith({'n', 'o', 't', ' ', 'D', 'E', 'R'}), undecoded);
    add("length-past-entry", SampleSignedWith({0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF, 0x06, 0x00}), undecoded);
    add("indefinite-unended", SampleSignedWith({0x30, 0x80, 0x30, 0x80, 0x30, 0x80, 0x30, 0x80}), undecoded);
    add("data-not-signed-data", SampleSignedWith(Tlv(0x30, Join({kDataOid, Tlv(0xA0, Tlv(0x04, {1, 2}))}))),
        "the PKCS#7 content is not SignedData");
    add("content-not-authenticode", SampleSignedWith(SignedData(kDataOid, {})), "not SpcIndirectDataContent");
    // SpcIndirectDataContent whose DigestInfo runs past its SEQUENCE.
    add("indirect-data-bad-der", SampleSignedWith(SignedData(kSpcIndirectDataOid, {0x30, 0x04, 0x30, 0x7F, 0x06, 0x01})),
        "SpcIndirectDataContent: a length past the end of its container");
    // Well formed, but no signer and a digest of nothing in this image.
    Bytes unsigned_ = SignedData(kSpcIndirectDataOid, IndirectData(Tlv(0x30, {0x03, 0x01, 0x00})));
    add("no-signer-info", SampleSignedWith(unsigned_), "there is no SignerInfo");
    // A page hash link whose serialized data is cut.
    Bytes moniker = Tlv(0xA1, Join({Tlv(0x04, Bytes(16, 0xA6)), Tlv(0x04, {0x31, 0x7F})}));
    add("page-hashes-cut",
        SampleSignedWith(SignedData(kSpcIndirectDataOid, IndirectData(Tlv(0x30, Join({{0x03, 0x01, 0x00}, Tlv(0xA0, moniker)}))))),
        "SpcPeImageData: the page hash table");

    // Signatures nested in nested signatures, twelve deep: the walk stops at
    // its depth cap and says so.
    Bytes nested;
    for (int depth = 0; depth < 12; ++depth)
        nested = SignedData(kSpcIndirectDataOid, IndirectData(Tlv(0x30, {0x03, 0x01, 0x00})), SignerInfo(nested));
    add("nested-twelve-deep", SampleSignedWith(nested), "nested signatures deeper than 4 levels are not read");

    // The table itself: not on an 8-byte boundary, past the file, and a
    // table of 64 signed-data entries of two bytes each.
    Bytes image = SampleSignedWith(unsigned_);
    uint32_t table = static_cast<uint32_t>(image.size() - ((unsigned_.size() + 8 + 7) & ~size_t{7}));
    Bytes misaligned = image;
    misaligned.insert(misaligned.begin() + table, {0, 0, 0, 0});
    SetTableDirectory(misaligned, table + 4, static_cast<uint32_t>(misaligned.size() - table - 4));
    add("table-misaligned", misaligned, "not a multiple of 8");
    Bytes pastFile = image;
    SetTableDirectory(pastFile, table, 0x7FFFFFF0);
    add("table-past-file", pastFile, "the table runs past the end of the file");
    Bytes appended = image;
    appended.insert(appended.end(), 24, 0xAD);
    add("appended-behind-table", appended, "24 bytes behind the certificate table lie outside the signature");
    // A table over the headers: no bytes behind it are named, as none were
    // appended behind it; its entry is the headers' bytes.
    Bytes inHeaders = image;
    SetTableDirectory(inHeaders, 0x40, 0x20);
    add("table-in-headers", inHeaders, "the table lies inside the headers");
    // The last section's raw data stretched over the table: code the
    // signature does not cover.
    Bytes overTable = image;
    size_t lfanew = U32At(overTable, 0x3C);
    size_t sections = lfanew + 24 + U16At(overTable, lfanew + 20);
    size_t last = sections + 40 * (U16At(overTable, lfanew + 6) - 1);
    SetU32(overTable, last + 16, table + 16 - U32At(overTable, last + 20));
    add("section-over-table", overTable, "Section 3's raw data lies in or behind the certificate table");
    Bytes many = BuildSampleImage();
    many.resize((many.size() + 7) & ~size_t{7});
    uint32_t manyTable = static_cast<uint32_t>(many.size());
    for (int i = 0; i < 200; ++i) {
        AppendU32(many, 10);
        AppendU16(many, 0x0200);
        AppendU16(many, 0x0002);
        many.insert(many.end(), {0x30, 0x00, 0, 0, 0, 0, 0, 0});
    }
    SetTableDirectory(many, manyTable, static_cast<uint32_t>(many.size() - manyTable));
    add("many-entries", many, "more signatures than the 16 read");
    return cases;
}

}  // namespace tabrix::testing
