// The certificates a signature carries: each listed with its names,
// validity and thumbprints; the chain they form from the signer up; and,
// with a trust store, whether that chain ends in a trusted root.
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "image/authenticode_internal.h"

namespace tabrix {

namespace {
// The trust store of the process, loaded once before any report.
X509_STORE* g_trustStore = nullptr;
}  // namespace

// Builds a new store, loading every regular file of a folder or the single file, and skips files
// that fail. It replaces the process store only when at least one object was loaded; on failure
// any earlier store stays in use.
bool LoadTrustStore(const std::string& path, std::string& error) {
    X509_STORE* store = X509_STORE_new();
    std::error_code failure;
    // With an error_code, is_directory answers false instead of throwing, so an unreadable path is
    // tried as a file and fails there.
    bool folder = std::filesystem::is_directory(path, failure);
    if (folder) {
        // Every file of the folder that holds PEM certificates.
        for (const auto& file : std::filesystem::directory_iterator(path, failure))
            if (file.is_regular_file(failure)) X509_STORE_load_file(store, file.path().c_str());
    } else {
        X509_STORE_load_file(store, path.c_str());
    }
    // Files that hold no certificate leave errors behind; none is ours.
    ERR_clear_error();
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    if (sk_X509_OBJECT_num(objects) == 0) {
        X509_STORE_free(store);
        error = path + ": " + (folder ? "no PEM certificate in the folder" : "no PEM certificate read");
        return false;
    }
    if (g_trustStore) X509_STORE_free(g_trustStore);
    g_trustStore = store;
    return true;
}

namespace authenticode {

// Gives the short name for an OID OpenSSL knows and the dotted form otherwise. It is empty for
// null, or when the text cannot be written.
std::string ObjectText(const ASN1_OBJECT* object) {
    if (!object) return {};
    int nid = OBJ_obj2nid(object);
    if (nid != NID_undef) return OBJ_nid2sn(nid);
    char text[128];
    int size = OBJ_obj2txt(text, sizeof text, object, 1);
    return size > 0 ? std::string(text) : std::string();
}

std::string NameText(const X509_NAME* name) {
    if (!name) return {};
    // Prints into a memory BIO and copies out its contents, so the BIO can be freed before
    // returning.
    BIO* out = BIO_new(BIO_s_mem());
    // The one-line form openssl's own commands print, with UTF-8 kept.
    X509_NAME_print_ex(out, name, 0, (XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB) | ASN1_STRFLGS_UTF8_CONVERT);
    char* data = nullptr;
    long size = BIO_get_mem_data(out, &data);
    std::string text(data, static_cast<size_t>(size > 0 ? size : 0));
    BIO_free(out);
    return text;
}

// Goes through a BIGNUM so the value, not its encoding, is shown. BN_bn2hex writes uppercase with
// a leading minus for negatives, and the loop lowers A-F, so bytes 0A 1B read 0a1b.
std::string SerialText(const ASN1_INTEGER* serial) {
    if (!serial) return {};
    BIGNUM* number = ASN1_INTEGER_to_BN(serial, nullptr);
    if (!number) return {};
    char* hex = BN_bn2hex(number);
    std::string text = hex ? hex : "";
    OPENSSL_free(hex);
    BN_free(number);
    for (char& c : text)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// timegm reads ASN1_TIME_to_tm's broken-down result as UTC. The result is nullopt when the time is
// missing or malformed.
std::optional<time_t> TimeValue(const ASN1_TIME* time) {
    struct tm broken {};
    if (!time || ASN1_TIME_to_tm(time, &broken) != 1) return std::nullopt;
    return timegm(&broken);
}

std::string TimeText(const ASN1_TIME* time) {
    struct tm broken {};
    if (!time || ASN1_TIME_to_tm(time, &broken) != 1) return {};
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &broken);
    return text;
}

// Two lowercase digits per byte, high nibble first: bytes AB 01 give ab01.
std::string HexText(std::span<const uint8_t> bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// A view into the ASN1_STRING's own buffer, valid only while that string lives. A null string or
// non-positive length gives an empty span.
std::span<const uint8_t> BytesOf(const ASN1_STRING* string) {
    if (!string || string->length <= 0) return {};
    return {string->data, static_cast<size_t>(string->length)};
}

namespace {
// Thumbprints are computed over the certificate's DER encoding; a digest that fails leaves its
// string empty.
CarriedCertificate Describe(X509* certificate) {
    CarriedCertificate carried;
    carried.subject = NameText(X509_get_subject_name(certificate));
    carried.issuer = NameText(X509_get_issuer_name(certificate));
    carried.serial = SerialText(X509_get0_serialNumber(certificate));
    carried.notBefore = TimeText(X509_get0_notBefore(certificate));
    carried.notAfter = TimeText(X509_get0_notAfter(certificate));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (X509_digest(certificate, EVP_sha1(), digest, &size)) carried.sha1 = HexText({digest, size});
    if (X509_digest(certificate, EVP_sha256(), digest, &size)) carried.sha256 = HexText({digest, size});
    return carried;
}

// The carried certificate that issued certificate, by name and key
// identifier; -1 when none is carried.
int FindIssuer(const STACK_OF(X509) * certificates, X509* certificate, const std::set<int>& visited) {
    // Only the first kMaxCarriedCertificates are searched. Indexes already in the chain are
    // skipped, which keeps the walk from revisiting a certificate.
    int count = std::min<int>(sk_X509_num(certificates), static_cast<int>(kMaxCarriedCertificates));
    for (int i = 0; i < count; ++i) {
        X509* candidate = sk_X509_value(certificates, i);
        if (!visited.count(i) && X509_check_issued(candidate, certificate) == X509_V_OK) return i;
    }
    return -1;
}

// Verifies with the carried certificates as untrusted intermediates and the process store as
// roots. A trust time moves the check to when the signature was made; without one, OpenSSL uses
// the current time.
Verdict JudgeTrust(const STACK_OF(X509) * certificates, X509* signer, std::optional<time_t> at) {
    if (!g_trustStore) return Verdict::Unjudged("no trust store was given (--trust-store)");
    if (!signer) return Verdict::Failing("the signer's certificate is not carried");
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    X509_STORE_CTX_init(context, g_trustStore, signer, const_cast<STACK_OF(X509)*>(certificates));
    if (at) X509_STORE_CTX_set_time(context, 0, *at);
    Verdict verdict = Verdict::Holding();
    if (X509_verify_cert(context) != 1)
        verdict = Verdict::Failing(X509_verify_cert_error_string(X509_STORE_CTX_get_error(context)));
    X509_STORE_CTX_free(context);
    return verdict;
}
}  // namespace

void ReadCertificates(const STACK_OF(X509) * certificates, X509* signer, std::optional<time_t> at,
                      AuthenticodeSignature& signature) {
    // certificateCount counts every carried certificate, though only the first
    // kMaxListedCertificates are described.
    int count = certificates ? sk_X509_num(certificates) : 0;
    signature.certificateCount = static_cast<uint32_t>(count);
    int signerIndex = -1;
    for (int i = 0; i < count; ++i) {
        X509* certificate = sk_X509_value(certificates, i);
        // Pointer identity finds the signer because CheckSigner took it from this same stack.
        if (certificate == signer) signerIndex = i;
        if (static_cast<uint32_t>(i) < kMaxListedCertificates) signature.certificates.push_back(Describe(certificate));
    }
    if (static_cast<uint32_t>(count) > kMaxListedCertificates)
        signature.marks.push_back(std::to_string(count) + " certificates carried; the first " +
                                  std::to_string(kMaxListedCertificates) + " are listed");

    // The chain: from the signer up, each link the carried certificate
    // that issued the one before, until a self-signed root, a certificate
    // whose issuer is not carried, a loop or the cap.
    if (signerIndex < 0) {
        signature.chainEnd = "the signer's certificate is not carried";
    } else {
        std::set<int> visited;
        // Each certificate joins the chain before the stop tests, so a self-signed signer gives a
        // chain of one index.
        for (int link = signerIndex;;) {
            visited.insert(link);
            signature.chain.push_back(static_cast<uint32_t>(link));
            X509* certificate = sk_X509_value(certificates, link);
            if (X509_check_issued(certificate, certificate) == X509_V_OK) {
                signature.chainEnd = "a self-signed root";
                break;
            }
            // Tested after the push, so at most kMaxChainLength indexes are recorded.
            if (signature.chain.size() == kMaxChainLength) {
                signature.chainEnd = "longer than " + std::to_string(kMaxChainLength) + " links";
                break;
            }
            int issuer = FindIssuer(certificates, certificate, visited);
            if (issuer < 0) {
                // A second search that allows visited certificates tells a loop from a missing
                // issuer. If A is issued by B and B by A, the chain is A, B; B's only issuer is
                // visited, so the issuers loop.
                bool loops = FindIssuer(certificates, certificate, {}) >= 0;
                signature.chainEnd = loops ? "the issuers loop" : "the issuer is not carried";
                break;
            }
            link = issuer;
        }
        // Only listed certificates can be pointed at.
        std::erase_if(signature.chain, [](uint32_t i) { return i >= kMaxListedCertificates; });
    }
    // Trust is judged over the whole carried stack, not just the listed part. With signer null it
    // fails as not carried, or stays unjudged when no trust store was loaded.
    signature.chainTrusted = JudgeTrust(certificates, signer, at);
}

}  // namespace authenticode
}  // namespace tabrix
