// Authenticode: the signatures in the certificate table, decoded and
// checked. Every WIN_CERT_TYPE_PKCS_SIGNED_DATA entry is read, and every
// signature nested in another (the unauthenticated attribute
// 1.3.6.1.4.1.311.2.4.1), each as one AuthenticodeSignature in the order
// met: an entry's own signature, then those nested in it.
//
// Each check is a Verdict of its own with its reason, so that a reader
// sees which one failed and why; nothing is judged that was not asked for
// (trust needs a trust store). The bytes come from the file only through
// the record's reads, bounded by the entry, the table and the file; the
// walk is capped in signatures, nesting, countersignatures and
// certificates, and says where it stopped.
//
// Built with OpenSSL 3 (PKCS#7, X.509, digests). A build without it (the
// Windows builds) still walks the table but decodes nothing:
// AuthenticodeAvailable() says which.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_file.h"

namespace tabrix {

// Signatures read at most, nested ones included, over all entries.
constexpr uint32_t kMaxSignatures = 16;
// Nested signatures inside nested signatures, at most this deep.
constexpr uint32_t kMaxSignatureNesting = 4;
// Countersignatures read per signature.
constexpr uint32_t kMaxCountersignatures = 8;
// Certificates listed per signature (all carried ones serve the chain).
constexpr uint32_t kMaxListedCertificates = 64;
// Certificates a signature may carry before the rest are not decoded.
constexpr uint32_t kMaxCarriedCertificates = 1024;
// Links followed from the signer up.
constexpr uint32_t kMaxChainLength = 16;
// Bytes of one entry decoded at most; signatures are a few KiB.
constexpr uint32_t kMaxSignatureBlob = 16u << 20;

struct Verdict {
    enum class State { Holds, Fails, NotJudged };
    State state = State::NotJudged;
    std::string reason;  // why it fails, or why it was not judged

    static Verdict Holding() { return {State::Holds, {}}; }
    static Verdict Failing(std::string why) { return {State::Fails, std::move(why)}; }
    static Verdict Unjudged(std::string why) { return {State::NotJudged, std::move(why)}; }
    bool Holds() const { return state == State::Holds; }
    bool Fails() const { return state == State::Fails; }
};

// Who a certificate names, as the certificate writes it.
struct CertificateName {
    std::string subject;  // "C = XX, O = Org, CN = Name"
    std::string issuer;
    std::string serial;  // lowercase hex digits, "-" before a negative one
};

struct CarriedCertificate : CertificateName {
    std::string notBefore;  // "2026-12-15T09:00:00Z"
    std::string notAfter;
    std::string sha1;  // thumbprints over the DER, lowercase hex
    std::string sha256;
};

enum class CountersignatureKind { Pkcs9, Rfc3161 };

struct Countersignature {
    CountersignatureKind kind = CountersignatureKind::Pkcs9;
    bool signerFound = false;  // its certificate is carried
    CertificateName signer;    // issuer and serial only, when not found
    std::string digestAlgorithm;
    std::string time;         // when it says the signature existed
    Verdict imprintMatches;   // its digest covers the signer's signature
    Verdict signatureVerifies;
    Verdict verifies;         // both
};

struct PageHashes {
    bool present = false;
    std::string algorithm;
    uint32_t count = 0;  // entries stored
    Verdict match;
};

struct AuthenticodeSignature {
    uint32_t entry = 0;    // its certificate table entry, from 1
    uint32_t nesting = 0;  // 0: the entry's own signature; 1: nested in it; ...
    // Why the blob did not decode as Authenticode; nothing below is set then.
    std::string error;
    std::string contentType;
    std::string digestAlgorithm;  // of SpcIndirectDataContent's DigestInfo
    std::vector<uint8_t> signedDigest;
    std::vector<uint8_t> computedDigest;  // the authentihash with that algorithm
    Verdict digestMatches;
    PageHashes pageHashes;

    uint32_t signerInfoCount = 0;  // one in a well-formed signature; the first is read
    bool signerFound = false;      // the signer's certificate is carried
    CertificateName signer;
    std::string signerDigestAlgorithm;
    std::string signatureAlgorithm;
    std::string signingTime;
    std::string signingTimeSource;  // "signed attribute" or "countersignature"
    Verdict messageDigestMatches;   // the messageDigest attribute against the content
    Verdict signatureVerifies;      // the signature over the signed attributes, and the above

    std::vector<Countersignature> countersignatures;
    Verdict timestampVerifies;

    uint32_t certificateCount = 0;  // carried
    std::vector<CarriedCertificate> certificates;  // the first kMaxListedCertificates
    std::vector<uint32_t> chain;  // indexes into certificates, the signer first
    std::string chainEnd;         // why the chain stops there
    Verdict chainTrusted;

    std::vector<std::string> marks;  // cuts and damage met on the way
};

struct AuthenticodeReport {
    bool present = false;  // the security directory is there
    uint32_t tableOffset = 0;
    uint32_t tableSize = 0;
    std::vector<std::string> tableMarks;  // what is wrong with the table itself
    uint32_t signedDataEntries = 0;       // WIN_CERT_TYPE_PKCS_SIGNED_DATA entries
    std::vector<AuthenticodeSignature> signatures;
    std::string signaturesCut;  // why the walk stopped early, or empty
    // Bytes behind the certificate table's end: outside every signature.
    uint64_t appendedOffset = 0;
    uint64_t appendedSize = 0;
    // The first section (from 1) whose raw data reaches into the table or
    // behind it, bytes no signature covers; 0 when none does.
    uint32_t sectionOverTable = 0;
};

// Whether this build decodes signatures.
bool AuthenticodeAvailable();

// Every signature of image, decoded and checked.
AuthenticodeReport ReadAuthenticode(const CImageFile& image);

// The trust store chains are judged against, for the whole process: PEM
// certificates in a file, or a folder of them (hashed names, as
// c_rehash makes them, or any *.pem / *.crt). False with the reason when
// it cannot be read or holds no certificate.
bool LoadTrustStore(const std::string& path, std::string& error);

}  // namespace tabrix
