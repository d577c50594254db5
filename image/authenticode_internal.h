// The pieces of the Authenticode reading that meet OpenSSL, shared by its
// files and seen by nothing else: owning handles, texts of OpenSSL's
// values, and the steps authenticode.cpp runs for each signature.
#pragma once

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/authenticode.h"
#include "image/authentihash.h"

namespace tabrix::authenticode {

struct FreePkcs7 {
    void operator()(PKCS7* p) const { PKCS7_free(p); }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, FreePkcs7>;

// Object identifiers Authenticode uses.
inline constexpr char kSpcIndirectDataOid[] = "1.3.6.1.4.1.311.2.1.4";
inline constexpr char kSpcPeImageDataOid[] = "1.3.6.1.4.1.311.2.1.15";
inline constexpr char kNestedSignatureOid[] = "1.3.6.1.4.1.311.2.4.1";
inline constexpr char kRfc3161TimestampOid[] = "1.3.6.1.4.1.311.3.3.1";
inline constexpr char kPageHashesSha1Oid[] = "1.3.6.1.4.1.311.2.3.1";
inline constexpr char kPageHashesSha256Oid[] = "1.3.6.1.4.1.311.2.3.2";

// Texts of OpenSSL's values.
std::string ObjectText(const ASN1_OBJECT* object);  // "SHA256", or the dotted form
std::string NameText(const X509_NAME* name);
std::string SerialText(const ASN1_INTEGER* serial);
std::string TimeText(const ASN1_TIME* time);  // ISO 8601 in UTC; empty when unreadable
std::optional<time_t> TimeValue(const ASN1_TIME* time);
std::string HexText(std::span<const uint8_t> bytes);
std::span<const uint8_t> BytesOf(const ASN1_STRING* string);

// The image's own digests by algorithm, each computed once per report.
class ImageDigests {
public:
    explicit ImageDigests(const CImageFile& image);
    // The authentihash with the digest named by nid; empty with the reason
    // in error when it cannot be computed.
    const std::vector<uint8_t>& Of(int nid, std::string& error);

private:
    const CImageFile& m_image;
    AuthenticodeCoverage m_coverage;  // what a signature signs
    std::map<int, std::pair<std::vector<uint8_t>, std::string>> m_done;
};

// What SpcIndirectDataContent says: its digest algorithm and digest, and
// the page hash table when it carries one.
struct IndirectData {
    std::string digestAlgorithmOid;
    std::vector<uint8_t> digest;
    std::string pageHashOid;  // empty without page hashes
    std::vector<uint8_t> pageHashTable;
    std::span<const uint8_t> contentValue;  // what messageDigest covers
};
// From the content's DER (tag and length included); false with the reason.
bool ReadIndirectData(std::span<const uint8_t> der, IndirectData& data, std::string& error);

// The page hashes of image as Authenticode lays them out (offset, digest;
// ... ; the end and a zero digest), with the digest named by nid.
bool ComputePageHashes(const CImageFile& image, int nid, std::vector<uint8_t>& table, std::string& error);

// The certificates a signature carries, listed, and the chain from signer
// up; the chain's trust when a trust store is loaded.
void ReadCertificates(const STACK_OF(X509) * certificates, X509* signer, std::optional<time_t> at,
                      AuthenticodeSignature& signature);

// Checks a SignerInfo over content: its messageDigest attribute against
// the digest of content, and its signature over the signed attributes with
// signer's key (or over content itself without signed attributes).
void VerifySignerInfo(PKCS7_SIGNER_INFO* info, X509* signer, std::span<const uint8_t> content,
                      Verdict& messageDigest, Verdict& signature);

// The countersignatures among info's unsigned attributes, each checked
// against info's signature; certificates are where their signers are
// sought.
void ReadCountersignatures(PKCS7_SIGNER_INFO* info, const STACK_OF(X509) * certificates,
                           AuthenticodeSignature& signature);

}  // namespace tabrix::authenticode
