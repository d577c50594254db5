// The walk over the certificate table's signatures: each signed-data entry
// decoded as PKCS#7, its content, signer, countersignatures and
// certificates checked, and the signatures nested in it walked in turn.
#include "image/authenticode.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "image/authentihash.h"
#include "image/authenticode_image.h"
#include "image/authenticode_internal.h"
#include "image/der_reader.h"

namespace tabrix {

// This definition sits with the OpenSSL-backed decoder and so always answers true.
bool AuthenticodeAvailable() { return true; }

namespace authenticode {

// A signature signs nothing behind the certificate table: bytes appended
// there are outside it (and named as such), not a change to what it signed.
ImageDigests::ImageDigests(const CImageFile& image)
    : m_image(image), m_coverage(AuthenticodeCoverageOf(image, BytesBehindTable::LeftOut)) {}

namespace {
// The algorithms the authentihash is computed with, by OpenSSL's name.
std::optional<platform::DigestAlgorithm> AlgorithmOf(int nid) {
    // Maps OpenSSL's NID to the platform digest; any other NID, even one OpenSSL knows, gives
    // nullopt, and Of then records a refusal for it.
    switch (nid) {
        case NID_md5: return platform::DigestAlgorithm::Md5;
        case NID_sha1: return platform::DigestAlgorithm::Sha1;
        case NID_sha256: return platform::DigestAlgorithm::Sha256;
        case NID_sha384: return platform::DigestAlgorithm::Sha384;
        case NID_sha512: return platform::DigestAlgorithm::Sha512;
        default: return std::nullopt;
    }
}
}  // namespace

// Computes each algorithm's authentihash at most once per walk and keeps refusals as well, so
// several signatures using SHA-256 hash the image once. On every call error is overwritten with
// the stored refusal text, empty when there was none.
const std::vector<uint8_t>& ImageDigests::Of(int nid, std::string& error) {
    auto found = m_done.find(nid);
    if (found == m_done.end()) {
        std::pair<std::vector<uint8_t>, std::string> result;
        if (std::optional<platform::DigestAlgorithm> algorithm = AlgorithmOf(nid)) {
            platform::DigestResult digest = ComputeAuthentihash(m_image, *algorithm, m_coverage);
            result = {digest.bytes, digest.refusal};
        } else {
            result.second = "no authentihash is computed with this algorithm";
        }
        found = m_done.emplace(nid, std::move(result)).first;
    }
    error = found->second.second;
    return found->second.first;
}

namespace {
// Pops the oldest queued OpenSSL error and drops the rest, so the next decode starts with an empty
// queue. An empty queue, or an error without a reason string, reads as not DER.
std::string OpenSslReason() {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "not DER";
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : "not DER";
}

// Reads the year-month-dayThour:minute:secondZ text that TimeText writes into a time_t. Only the
// count of six numeric conversions decides success; fewer give nullopt.
std::optional<time_t> ParseTimeText(const std::string& text) {
    struct tm broken {};
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%dZ", &broken.tm_year, &broken.tm_mon, &broken.tm_mday,
                    &broken.tm_hour, &broken.tm_min, &broken.tm_sec) != 6)
        return std::nullopt;
    // struct tm counts years from 1900 and months from 0, so a month text of 12 becomes 11; timegm
    // then reads the fields as UTC, not local time.
    broken.tm_year -= 1900;
    broken.tm_mon -= 1;
    return timegm(&broken);
}

// The first entry whose bytes differ, as a reason.
Verdict ComparePageHashes(const std::vector<uint8_t>& stored, const std::vector<uint8_t>& computed, size_t entrySize) {
    // Identical tables hold. Otherwise entries are compared entrySize bytes at a time over the
    // length both tables share, and the first differing one is named by the offset in its first
    // four bytes, taken from the computed table in host byte order.
    if (stored == computed) return Verdict::Holding();
    for (size_t at = 0; at + entrySize <= std::min(stored.size(), computed.size()); at += entrySize) {
        if (!std::equal(stored.begin() + at, stored.begin() + at + entrySize, computed.begin() + at)) {
            uint32_t offset = 0;
            std::memcpy(&offset, computed.data() + at, 4);
            char text[96];
            std::snprintf(text, sizeof text, "the page at file offset 0X%x differs from its hash", offset);
            return Verdict::Failing(text);
        }
    }
    // Every shared entry matched, so only the lengths differ: with 36-byte SHA-256 entries, 360
    // stored bytes against 396 computed give 10 page hashes stored, 11 pages in the image.
    return Verdict::Failing(std::to_string(stored.size() / entrySize) + " page hashes stored, " +
                            std::to_string(computed.size() / entrySize) + " pages in the image");
}

// One walk over one report: it appends each signature it decodes to m_report.signatures and shares
// a single ImageDigests across all of them, so an algorithm's authentihash is computed once for
// the whole table.
class SignatureWalk {
public:
    SignatureWalk(const CImageFile& image, AuthenticodeReport& report) : m_image(image), m_digests(image), m_report(report) {}

    // Decodes the signature in bytes (one DER element, the rest of bytes
    // counted as trailing) and those nested in it.
    void Decode(std::span<const uint8_t> bytes, uint32_t entry, uint32_t nesting);

private:
    void CheckContent(PKCS7* p7, AuthenticodeSignature& signature, std::span<const uint8_t>& content);
    void CheckPageHashes(const IndirectData& data, AuthenticodeSignature& signature);
    void CheckSigner(PKCS7* p7, std::span<const uint8_t> content, AuthenticodeSignature& signature,
                     PKCS7_SIGNER_INFO*& info);
    void WalkNested(PKCS7_SIGNER_INFO* info, uint32_t entry, uint32_t nesting, AuthenticodeSignature& parent);

    const CImageFile& m_image;
    ImageDigests m_digests;
    AuthenticodeReport& m_report;
};

void SignatureWalk::Decode(std::span<const uint8_t> bytes, uint32_t entry, uint32_t nesting) {
    // The cap counts every signature in the report, nested ones included. Once it is hit,
    // signaturesCut is set and ReadAuthenticode decodes no further entries.
    if (m_report.signatures.size() == kMaxSignatures) {
        m_report.signaturesCut = "more signatures than the " + std::to_string(kMaxSignatures) + " read";
        return;
    }
    // The entry is appended before decoding so that a refusal still appears in the report. It is
    // reached by index because WalkNested's own Decode calls grow the vector and can move its
    // elements.
    size_t index = m_report.signatures.size();
    m_report.signatures.emplace_back();
    AuthenticodeSignature& signature = m_report.signatures[index];
    signature.entry = entry;
    signature.nesting = nesting;

    const unsigned char* at = bytes.data();
    // The reason given for a refusal is this decode's own: earlier calls
    // (another signature, a certificate check) may have left theirs queued.
    ERR_clear_error();
    // d2i_PKCS7 decodes one DER element and moves at past it, which is how the bytes left in the
    // entry are measured below.
    Pkcs7Ptr p7(d2i_PKCS7(nullptr, &at, static_cast<long>(bytes.size())));
    if (!p7) {
        signature.error = "the signature does not decode as PKCS#7: " + OpenSslReason();
        return;
    }
    // An entry is padded to 8 bytes with zeros; anything else behind the
    // signature is data the signature does not cover.
    std::span<const uint8_t> rest = bytes.subspan(static_cast<size_t>(at - bytes.data()));
    bool zeros = std::all_of(rest.begin(), rest.end(), [](uint8_t b) { return b == 0; });
    // Fewer than 8 zero bytes pass as padding with no mark. Eight or more zeros, or any non-zero
    // byte, are marked; for example, 3 bytes holding a 1 add the not-all-zero wording.
    if (rest.size() >= 8 || !zeros)
        signature.marks.push_back(std::to_string(rest.size()) + " bytes behind the signature inside its entry" +
                                  (zeros ? "" : ", not all zero: data the signature does not cover"));
    // Only SignedData with inner content goes further, and the p7->d.sign fields read below rely
    // on this check.
    if (!PKCS7_type_is_signed(p7.get()) || !p7->d.sign || !p7->d.sign->contents) {
        signature.error = "the PKCS#7 content is not SignedData";
        return;
    }
    std::span<const uint8_t> content;
    // CheckContent reports a refusal through signature.error. On success it fills content with the
    // SpcIndirectDataContent value the signer's messageDigest is checked against. After a refusal
    // the signer is not examined.
    CheckContent(p7.get(), signature, content);
    if (!signature.error.empty()) return;
    PKCS7_SIGNER_INFO* info = nullptr;
    CheckSigner(p7.get(), content, m_report.signatures[index], info);
    // CheckSigner leaves info null when there is no SignerInfo. Nested signatures are looked for
    // only in the first SignerInfo's unauthenticated attributes.
    if (info) WalkNested(info, entry, nesting, m_report.signatures[index]);
}

// Requires the signed content to be SpcIndirectDataContent, compares its digest with the image's
// authentihash under the same algorithm, then checks page hashes. A structural refusal sets
// signature.error and leaves the digest verdicts unset.
void SignatureWalk::CheckContent(PKCS7* p7, AuthenticodeSignature& signature, std::span<const uint8_t>& content) {
    PKCS7* inner = p7->d.sign->contents;
    signature.contentType = ObjectText(inner->type);
    char oid[64];
    // With no_name set, OBJ_obj2txt writes the dotted form that kSpcIndirectDataOid is compared
    // in; contentType keeps the readable name for the message.
    OBJ_obj2txt(oid, sizeof oid, inner->type, 1);
    if (std::string(oid) != kSpcIndirectDataOid) {
        signature.error = "the signed content is " + signature.contentType + ", not SpcIndirectDataContent";
        return;
    }
    signature.contentType = "SpcIndirectDataContent";
    const ASN1_TYPE* other = inner->d.other;
    if (!other || other->type != V_ASN1_SEQUENCE) {
        signature.error = "the signed content is missing or not a SEQUENCE";
        return;
    }
    IndirectData data;
    std::string error;
    // ReadIndirectData can succeed yet fill error when only the page hash link is damaged. That
    // text becomes a mark, and the digest check goes on.
    if (!ReadIndirectData(BytesOf(other->value.sequence), data, error)) {
        signature.error = "SpcIndirectDataContent: " + error;
        return;
    }
    if (!error.empty()) signature.marks.push_back(error);
    content = data.contentValue;

    // The OID text is parsed in dotted form only. An OID OpenSSL does not know yields NID_undef,
    // and then the raw dotted text is what gets reported.
    ASN1_OBJECT* algorithm = OBJ_txt2obj(data.digestAlgorithmOid.c_str(), 1);
    int nid = OBJ_obj2nid(algorithm);
    signature.digestAlgorithm = algorithm ? ObjectText(algorithm) : data.digestAlgorithmOid;
    ASN1_OBJECT_free(algorithm);
    signature.signedDigest = data.digest;
    const std::vector<uint8_t>& computed = nid == NID_undef ? data.digest : m_digests.Of(nid, error);
    // Verdicts in order: unknown algorithm; a known NID whose authentihash is refused or not
    // offered, which gives an empty result and Of's error; a mismatch; else a match. A SHA-224 NID
    // is known to OpenSSL but not to AlgorithmOf, so it fails as not computable.
    if (nid == NID_undef)
        signature.digestMatches = Verdict::Failing("the digest algorithm is not known");
    else if (computed.empty())
        signature.digestMatches = Verdict::Failing("the image's digest cannot be computed: " + error);
    else if (computed != data.digest)
        signature.digestMatches = Verdict::Failing("the image's digest differs from the signed one");
    else
        signature.digestMatches = Verdict::Holding();
    // computedDigest stays empty for an unknown algorithm and may be empty for a refused one.
    if (nid != NID_undef) signature.computedDigest = computed;
    CheckPageHashes(data, signature);
}

// Page hashes are judged only when the signed content carried them, and the whole stored table is
// compared with one computed now from the image.
void SignatureWalk::CheckPageHashes(const IndirectData& data, AuthenticodeSignature& signature) {
    PageHashes& pages = signature.pageHashes;
    if (data.pageHashOid.empty()) {
        pages.match = Verdict::Unjudged("the signature carries no page hashes");
        return;
    }
    pages.present = true;
    // Only the SHA-1 and SHA-256 page hash types are known. Any other OID is reported as stored,
    // and the check fails.
    int nid = data.pageHashOid == kPageHashesSha1Oid     ? NID_sha1
              : data.pageHashOid == kPageHashesSha256Oid ? NID_sha256
                                                         : NID_undef;
    if (nid == NID_undef) {
        pages.algorithm = data.pageHashOid;
        pages.match = Verdict::Failing("the page hashes' type is not known");
        return;
    }
    pages.algorithm = OBJ_nid2sn(nid);
    // Each entry is a 4-byte file offset followed by a digest, so 24 bytes for SHA-1 and 36 for
    // SHA-256. count drops a partial trailing entry, so 1000 SHA-256 bytes count as 27.
    size_t entrySize = 4 + static_cast<size_t>(EVP_MD_get_size(EVP_get_digestbynid(nid)));
    pages.count = static_cast<uint32_t>(data.pageHashTable.size() / entrySize);
    std::vector<uint8_t> computed;
    std::string error;
    if (!ComputePageHashes(m_image, nid, computed, error))
        pages.match = Verdict::Failing("the image's page hashes cannot be computed: " + error);
    else
        pages.match = ComparePageHashes(data.pageHashTable, computed, entrySize);
}

// Reads the first SignerInfo, finds its certificate among those carried and verifies it over
// content. It then gathers signing time and countersignatures, lists the certificates and judges
// the chain at the best time found.
void SignatureWalk::CheckSigner(PKCS7* p7, std::span<const uint8_t> content, AuthenticodeSignature& signature,
                                PKCS7_SIGNER_INFO*& info) {
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7);
    int count = infos ? sk_PKCS7_SIGNER_INFO_num(infos) : 0;
    const STACK_OF(X509)* certificates = p7->d.sign->cert;
    signature.signerInfoCount = static_cast<uint32_t>(count);
    // With no SignerInfo the certificates are still listed, with no signer and no time, so the
    // chain ends at once.
    if (count == 0) {
        signature.signatureVerifies = Verdict::Failing("there is no SignerInfo");
        signature.messageDigestMatches = Verdict::Unjudged("there is no SignerInfo");
        signature.timestampVerifies = Verdict::Unjudged("there is no SignerInfo");
        ReadCertificates(certificates, nullptr, std::nullopt, signature);
        return;
    }
    if (count > 1) signature.marks.push_back(std::to_string(count) + " SignerInfos; the first is reported");
    info = sk_PKCS7_SIGNER_INFO_value(infos, 0);
    // The signer is looked up by IssuerAndSerialNumber among carried certificates only. The
    // pointer returned is an element of that stack, which ReadCertificates relies on to find the
    // signer's index by identity.
    X509* signer = info->issuer_and_serial
                       ? X509_find_by_issuer_and_serial(const_cast<STACK_OF(X509)*>(certificates),
                                                        info->issuer_and_serial->issuer, info->issuer_and_serial->serial)
                       : nullptr;
    signature.signerFound = signer != nullptr;
    if (signer) {
        signature.signer = {NameText(X509_get_subject_name(signer)), NameText(X509_get_issuer_name(signer)),
                            SerialText(X509_get0_serialNumber(signer))};
    } else if (info->issuer_and_serial) {
        signature.signer.issuer = NameText(info->issuer_and_serial->issuer);
        signature.signer.serial = SerialText(info->issuer_and_serial->serial);
    }
    signature.signerDigestAlgorithm = ObjectText(info->digest_alg->algorithm);
    signature.signatureAlgorithm = ObjectText(info->digest_enc_alg->algorithm);
    if (signer) {
        Verdict over;
        VerifySignerInfo(info, signer, content, signature.messageDigestMatches, over);
        // A failing messageDigest makes the signature fail with that reason even when the
        // signature over the attributes verifies; otherwise the signature's own verdict stands.
        signature.signatureVerifies = signature.messageDigestMatches.Fails() ? signature.messageDigestMatches : over;
    } else {
        signature.messageDigestMatches = Verdict::Unjudged("the signer's certificate is not carried");
        signature.signatureVerifies = Verdict::Failing("the signer's certificate is not carried");
    }
    ASN1_TYPE* time = PKCS7_get_signed_attribute(info, NID_pkcs9_signingTime);
    // Only UTCTime and GeneralizedTime values are read; TimeText takes either one through the
    // union's utctime member.
    if (time && (time->type == V_ASN1_UTCTIME || time->type == V_ASN1_GENERALIZEDTIME)) {
        signature.signingTime = TimeText(time->value.utctime);
        signature.signingTimeSource = "signed attribute";
    }

    ReadCountersignatures(info, certificates, signature);
    std::optional<time_t> trustTime;
    if (signature.countersignatures.empty()) {
        signature.timestampVerifies = Verdict::Unjudged("there is no countersignature");
    } else {
        // Starts as holding and takes the verdict of the first countersignature that does not
        // hold, whether failing or unjudged. Later ones cannot overwrite it, because it then no
        // longer holds.
        signature.timestampVerifies = Verdict::Holding();
        for (const Countersignature& counter : signature.countersignatures) {
            if (!counter.verifies.Holds()) {
                if (signature.timestampVerifies.Holds()) signature.timestampVerifies = counter.verifies;
                continue;
            }
            // The trust time comes from the first holding countersignature whose time parses.
            // Countersignatures that do not hold supply neither the trust time nor the signing
            // time.
            if (!trustTime) trustTime = ParseTimeText(counter.time);
            if (signature.signingTime.empty() && !counter.time.empty()) {
                signature.signingTime = counter.time;
                signature.signingTimeSource = "countersignature";
            }
        }
    }
    // Without a verified countersignature time, a signing time from the signed attribute is used.
    // With neither, the chain is judged at the current time.
    if (!trustTime && signature.signingTimeSource == "signed attribute") trustTime = ParseTimeText(signature.signingTime);
    ReadCertificates(certificates, signer, trustTime, signature);
}

// Collects every value of every nested-signature attribute before decoding any, then decodes them
// one by one at the next nesting level.
void SignatureWalk::WalkNested(PKCS7_SIGNER_INFO* info, uint32_t entry, uint32_t nesting,
                               AuthenticodeSignature& parent) {
    ASN1_OBJECT* nested = OBJ_txt2obj(kNestedSignatureOid, 1);
    std::vector<std::span<const uint8_t>> found;
    // sk_X509_ATTRIBUTE_num gives -1 for a missing stack, so a SignerInfo without unauthenticated
    // attributes skips the loop.
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(info->unauth_attr); ++i) {
        X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(info->unauth_attr, i);
        if (OBJ_cmp(X509_ATTRIBUTE_get0_object(attribute), nested) != 0) continue;
        for (int v = 0; v < X509_ATTRIBUTE_count(attribute); ++v) {
            const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, v);
            // The collected bytes point into info's attribute, which belongs to the outer PKCS7
            // held by the calling Decode and lives through these nested decodes.
            if (value->type == V_ASN1_SEQUENCE)
                found.push_back(BytesOf(value->value.sequence));
            else
                parent.marks.push_back("a nested signature that is not a ContentInfo");
        }
    }
    ASN1_OBJECT_free(nested);
    if (found.empty()) return;
    // The entry's own signature is level 0, and nested ones decode down to level 4. A level-4
    // signature that nests again gets this mark instead.
    if (nesting + 1 > kMaxSignatureNesting) {
        parent.marks.push_back("nested signatures deeper than " + std::to_string(kMaxSignatureNesting) +
                               " levels are not read");
        return;
    }
    // parent lives in the report's list, which the nested ones grow: no
    // use of it below this line.
    for (std::span<const uint8_t> bytes : found) Decode(bytes, entry, nesting + 1);
}
}  // namespace
}  // namespace authenticode

// One walk serves every entry of the table. After the signature cap is hit, the remaining entries
// still reach the callback but are not decoded.
AuthenticodeReport ReadAuthenticode(const CImageFile& image) {
    AuthenticodeReport report;
    authenticode::SignatureWalk walk(image, report);
    ReadSignatureTable(image, report, [&](uint32_t entry, std::span<const uint8_t> bytes) {
        if (report.signaturesCut.empty()) walk.Decode(bytes, entry, 0);
    });
    return report;
}

}  // namespace tabrix
