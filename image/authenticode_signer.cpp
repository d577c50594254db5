// A SignerInfo's checks (messageDigest against the content, the signature
// over the signed attributes) and the countersignatures beside it: PKCS#9
// countersignatures and RFC 3161 timestamp tokens, each checked against
// the signature it countersigns.
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ts.h>

#include <algorithm>

#include "image/authenticode_internal.h"

namespace tabrix::authenticode {

namespace {
struct FreeSignerInfo {
    void operator()(PKCS7_SIGNER_INFO* p) const { PKCS7_SIGNER_INFO_free(p); }
};
struct FreeTstInfo {
    void operator()(TS_TST_INFO* p) const { TS_TST_INFO_free(p); }
};

// Sizes the buffer for the largest digest, then shrinks it to the length the digest reports. When
// this returns false, the contents of digest mean nothing.
bool Digest(const EVP_MD* md, std::span<const uint8_t> bytes, std::vector<uint8_t>& digest) {
    unsigned int size = 0;
    digest.resize(EVP_MAX_MD_SIZE);
    if (!EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, md, nullptr)) return false;
    digest.resize(size);
    return true;
}

// The sizes are compared first, so std::equal never reads past the end of b.
bool SameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// The DER of the signed attributes as signed: a SET, in the order stored.
std::vector<uint8_t> SignedAttributesDer(PKCS7_SIGNER_INFO* info) {
    unsigned char* der = nullptr;
    // OpenSSL allocates the encoding; it is copied out and freed. A size of zero or less yields an
    // empty vector, which VerifySignerInfo reports as a failure.
    int size = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(info->auth_attr), &der, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
    if (size <= 0) return {};
    std::vector<uint8_t> bytes(der, der + size);
    OPENSSL_free(der);
    return bytes;
}

// The key is borrowed from the certificate and is not freed. Only a return of exactly 1 counts as
// verified; 0 (bad signature) and negative values (errors) both fail.
Verdict VerifyWithKey(X509* signer, const EVP_MD* md, std::span<const uint8_t> signedBytes,
                      std::span<const uint8_t> signature) {
    EVP_PKEY* key = X509_get0_pubkey(signer);
    if (!key) return Verdict::Failing("the signer certificate's key cannot be read");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key) != 1)
        return Verdict::Failing("the signer's key does not take this digest algorithm");
    int verified = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), signedBytes.data(), signedBytes.size());
    if (verified != 1) return Verdict::Failing("the signature does not verify with the signer certificate's key");
    return Verdict::Holding();
}

// Returns first unless it holds, so the earlier check's reason is the one reported.
Verdict Both(const Verdict& first, const Verdict& second) {
    if (!first.Holds()) return first;
    return second;
}

std::string SigningTimeOf(PKCS7_SIGNER_INFO* info) {
    ASN1_TYPE* time = PKCS7_get_signed_attribute(info, NID_pkcs9_signingTime);
    // value.utctime serves for both time types because every string member of the ASN1_TYPE union
    // is an ASN1_STRING pointer. The result is empty when the attribute is absent or of another
    // type.
    if (!time || (time->type != V_ASN1_UTCTIME && time->type != V_ASN1_GENERALIZEDTIME)) return {};
    return TimeText(time->value.utctime);
}

CertificateName NameOfSignerInfo(PKCS7_SIGNER_INFO* info) {
    CertificateName name;
    // A SignerInfo that does not name its signer by issuer and serial leaves both fields empty.
    if (info->issuer_and_serial) {
        name.issuer = NameText(info->issuer_and_serial->issuer);
        name.serial = SerialText(info->issuer_and_serial->serial);
    }
    return name;
}

X509* FindSigner(PKCS7_SIGNER_INFO* info, const STACK_OF(X509) * certificates) {
    if (!info->issuer_and_serial || !certificates) return nullptr;
    // The const_cast is there only because OpenSSL's lookup takes a non-const stack. The
    // certificate returned is owned by the stack, not by the caller.
    return X509_find_by_issuer_and_serial(const_cast<STACK_OF(X509)*>(certificates), info->issuer_and_serial->issuer,
                                          info->issuer_and_serial->serial);
}

void NameSigner(X509* found, PKCS7_SIGNER_INFO* info, Countersignature& counter) {
    counter.signerFound = found != nullptr;
    counter.signer = NameOfSignerInfo(info);
    // The subject is known only from a carried certificate; issuer and serial come from the
    // SignerInfo itself.
    if (found) counter.signer.subject = NameText(X509_get_subject_name(found));
}

// A PKCS#9 countersignature: a SignerInfo whose messageDigest covers the
// countersigned signature's value.
Countersignature ReadPkcs9(const ASN1_TYPE* value, std::span<const uint8_t> countersigned,
                           const STACK_OF(X509) * certificates) {
    Countersignature counter;
    counter.kind = CountersignatureKind::Pkcs9;
    if (value->type != V_ASN1_SEQUENCE) {
        counter.verifies = Verdict::Failing("the countersignature is not a SignerInfo");
        return counter;
    }
    // The sequence's data holds the whole DER of the SignerInfo, tag included, which is what d2i
    // expects.
    const unsigned char* at = value->value.sequence->data;
    std::unique_ptr<PKCS7_SIGNER_INFO, FreeSignerInfo> info(
        d2i_PKCS7_SIGNER_INFO(nullptr, &at, value->value.sequence->length));
    if (!info) {
        counter.verifies = Verdict::Failing("the countersignature does not decode");
        return counter;
    }
    X509* signer = FindSigner(info.get(), certificates);
    NameSigner(signer, info.get(), counter);
    counter.digestAlgorithm = ObjectText(info->digest_alg->algorithm);
    counter.time = SigningTimeOf(info.get());
    // Without the certificate, imprintMatches and signatureVerifies keep their default verdicts;
    // only the overall verdict gives the reason.
    if (!signer) {
        counter.verifies = Verdict::Failing("the countersigner's certificate is not carried");
        return counter;
    }
    // The countersigned signature value stands in as the content here, so the messageDigest check
    // is what confirms the countersignature covers that signature.
    VerifySignerInfo(info.get(), signer, countersigned, counter.imprintMatches, counter.signatureVerifies);
    counter.verifies = Both(counter.imprintMatches, counter.signatureVerifies);
    return counter;
}

// An RFC 3161 timestamp token: SignedData over a TSTInfo whose message
// imprint is the digest of the countersigned signature's value.
Countersignature ReadRfc3161(const ASN1_TYPE* value, std::span<const uint8_t> countersigned,
                             const STACK_OF(X509) * outerCertificates) {
    Countersignature counter;
    counter.kind = CountersignatureKind::Rfc3161;
    if (value->type != V_ASN1_SEQUENCE) {
        counter.verifies = Verdict::Failing("the timestamp token is not a ContentInfo");
        return counter;
    }
    const unsigned char* at = value->value.sequence->data;
    Pkcs7Ptr token(d2i_PKCS7(nullptr, &at, value->value.sequence->length));
    // The signed type and its contents are checked before d.sign->contents is dereferenced below.
    if (!token || !PKCS7_type_is_signed(token.get()) || !token->d.sign->contents) {
        counter.verifies = Verdict::Failing("the timestamp token is not SignedData");
        return counter;
    }
    std::unique_ptr<TS_TST_INFO, FreeTstInfo> tst(PKCS7_to_TS_TST_INFO(token.get()));
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(token.get());
    const ASN1_TYPE* content = token->d.sign->contents->d.other;
    // The content must be an OCTET STRING because its bytes are what the token signer's
    // messageDigest is checked against below.
    if (!tst || !infos || sk_PKCS7_SIGNER_INFO_num(infos) < 1 || !content ||
        content->type != V_ASN1_OCTET_STRING) {
        counter.verifies = Verdict::Failing("the timestamp token holds no TSTInfo and signer");
        return counter;
    }
    // Only the first SignerInfo of the token is read.
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(infos, 0);
    // The token's own certificates first, then those of the signature.
    const STACK_OF(X509)* own = token->d.sign->cert;
    X509* signer = FindSigner(info, own);
    if (!signer) signer = FindSigner(info, outerCertificates);
    NameSigner(signer, info, counter);
    counter.time = TimeText(TS_TST_INFO_get_time(tst.get()));

    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(tst.get());
    X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(imprint);
    counter.digestAlgorithm = ObjectText(algorithm->algorithm);
    const EVP_MD* md = EVP_get_digestbyobj(algorithm->algorithm);
    std::vector<uint8_t> expected;
    // The imprint must equal the digest of the outer signature's value under the imprint's own
    // algorithm. That algorithm can differ from the token signer's digest algorithm.
    if (!md || !Digest(md, countersigned, expected))
        counter.imprintMatches = Verdict::Failing("the imprint's digest algorithm is not known");
    else if (!SameBytes(expected, BytesOf(TS_MSG_IMPRINT_get_msg(imprint))))
        counter.imprintMatches = Verdict::Failing("the imprint does not cover the signer's signature");
    else
        counter.imprintMatches = Verdict::Holding();

    if (!signer) {
        counter.signatureVerifies = Verdict::Failing("the timestamp signer's certificate is not carried");
    } else {
        Verdict messageDigest;
        // The token's messageDigest verdict has no field of its own, so it is folded into
        // signatureVerifies. A mismatch there is reported in place of the key check's result.
        VerifySignerInfo(info, signer, BytesOf(content->value.octet_string), messageDigest, counter.signatureVerifies);
        counter.signatureVerifies = Both(messageDigest, counter.signatureVerifies);
    }
    counter.verifies = Both(counter.imprintMatches, counter.signatureVerifies);
    return counter;
}
}  // namespace

// The result is two verdicts that the caller combines. An unknown digest algorithm fails both with
// the same reason.
void VerifySignerInfo(PKCS7_SIGNER_INFO* info, X509* signer, std::span<const uint8_t> content, Verdict& messageDigest,
                      Verdict& signature) {
    const EVP_MD* md = EVP_get_digestbyobj(info->digest_alg->algorithm);
    if (!md) {
        messageDigest = signature = Verdict::Failing("the signer's digest algorithm is not known");
        return;
    }
    std::span<const uint8_t> value = BytesOf(info->enc_digest);
    // OpenSSL counts a missing attribute stack as -1, so absent signed attributes take this branch
    // too.
    if (sk_X509_ATTRIBUTE_num(info->auth_attr) <= 0) {
        // Without signed attributes the signature covers the content itself.
        messageDigest = Verdict::Unjudged("there are no signed attributes");
        signature = VerifyWithKey(signer, md, content, value);
        return;
    }
    ASN1_OCTET_STRING* stated = PKCS7_digest_from_attributes(info->auth_attr);
    std::vector<uint8_t> computed;
    if (!stated)
        messageDigest = Verdict::Failing("there is no messageDigest attribute");
    else if (!Digest(md, content, computed) || !SameBytes(computed, BytesOf(stated)))
        messageDigest = Verdict::Failing("the messageDigest attribute differs from the content's digest");
    else
        messageDigest = Verdict::Holding();
    // The key check runs even when messageDigest failed, so the two verdicts are judged
    // independently.
    std::vector<uint8_t> attributes = SignedAttributesDer(info);
    signature = attributes.empty() ? Verdict::Failing("the signed attributes cannot be encoded again")
                                   : VerifyWithKey(signer, md, attributes, value);
}

void ReadCountersignatures(PKCS7_SIGNER_INFO* info, const STACK_OF(X509) * certificates,
                           AuthenticodeSignature& signature) {
    // Every countersignature is checked against this SignerInfo's signature value, its encrypted
    // digest.
    std::span<const uint8_t> countersigned = BytesOf(info->enc_digest);
    // The timestamp attribute has no NID in OpenSSL, so it is matched against an object built from
    // its dotted OID alone; that object is freed after the loop.
    ASN1_OBJECT* rfc3161 = OBJ_txt2obj(kRfc3161TimestampOid, 1);
    bool cut = false;
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(info->unauth_attr); ++i) {
        X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(info->unauth_attr, i);
        ASN1_OBJECT* type = X509_ATTRIBUTE_get0_object(attribute);
        // Attributes of any other type are skipped. One attribute may carry several values, and
        // each value becomes its own countersignature.
        bool pkcs9 = OBJ_obj2nid(type) == NID_pkcs9_countersignature;
        if (!pkcs9 && OBJ_cmp(type, rfc3161) != 0) continue;
        for (int v = 0; v < X509_ATTRIBUTE_count(attribute); ++v) {
            // The limit is checked before each push, so the list never exceeds
            // kMaxCountersignatures across all attributes. The mark is added only when a further
            // value was actually left unread. The break leaves the inner loop only, but any later
            // matching attribute hits the limit again at once.
            if (signature.countersignatures.size() == kMaxCountersignatures) {
                cut = true;
                break;
            }
            const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, v);
            signature.countersignatures.push_back(pkcs9 ? ReadPkcs9(value, countersigned, certificates)
                                                        : ReadRfc3161(value, countersigned, certificates));
        }
    }
    ASN1_OBJECT_free(rfc3161);
    if (cut)
        signature.marks.push_back("more countersignatures than the " + std::to_string(kMaxCountersignatures) + " read");
}

}  // namespace tabrix::authenticode
