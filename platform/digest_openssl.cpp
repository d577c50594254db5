// The digests through OpenSSL's EVP interface. Each algorithm is fetched
// by name from the default library context once per process, so that a
// FIPS configuration decides what is given, and its refusal is kept as
// OpenSSL words it.
#include <array>
#include <string>

#include <openssl/err.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "platform/digest.h"

namespace tabrix::platform {

namespace {

const char* OpenSslName(DigestAlgorithm algorithm) {
    switch (algorithm) {
    case DigestAlgorithm::Md5: return "MD5";
    case DigestAlgorithm::Sha1: return "SHA1";
    case DigestAlgorithm::Sha256: return "SHA2-256";
    case DigestAlgorithm::Sha384: return "SHA2-384";
    case DigestAlgorithm::Sha512: return "SHA2-512";
    }
    return "";
}

// The thread's queued OpenSSL errors as one line, emptied; the fallback
// when the queue holds nothing.
std::string TakeErrors(const char* fallback) {
    std::string text;
    while (unsigned long code = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        if (!text.empty()) text += "; ";
        text += line;
    }
    return text.empty() ? fallback : text;
}

struct Fetched {
    EVP_MD* md = nullptr;
    std::string refusal;
};

// Fetched once and kept for the process: a fetch looks the algorithm up in
// the provider tables, which costs more than hashing a small image.
const Fetched& FetchedAlgorithm(DigestAlgorithm algorithm) {
    constexpr int kAlgorithms = static_cast<int>(DigestAlgorithm::Sha512) + 1;
    static const auto table = [] {
        std::array<Fetched, kAlgorithms> fetched;
        for (int i = 0; i < kAlgorithms; ++i) {
            auto each = static_cast<DigestAlgorithm>(i);
            fetched[i].md = EVP_MD_fetch(nullptr, OpenSslName(each), nullptr);
            if (!fetched[i].md)
                fetched[i].refusal = std::string("OpenSSL refused ") + OpenSslName(each) + ": " +
                                     TakeErrors("unsupported");
        }
        return fetched;
    }();
    return table[static_cast<size_t>(algorithm)];
}

}  // namespace

Digest::Digest(DigestAlgorithm algorithm) {
    const Fetched& fetched = FetchedAlgorithm(algorithm);
    if (!fetched.md) {
        m_refusal = fetched.refusal;
        return;
    }
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context || EVP_DigestInit_ex2(context, fetched.md, nullptr) != 1) {
        m_refusal = std::string("OpenSSL refused ") + OpenSslName(algorithm) + ": " + TakeErrors("no context");
        EVP_MD_CTX_free(context);
        return;
    }
    m_state = context;
}

void Digest::Release() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_state));
    m_state = nullptr;
}

void Digest::Update(const void* data, size_t size) {
    if (m_state && size != 0) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_state), data, size);
}

DigestResult Digest::Finish() {
    DigestResult result;
    if (!m_state) {
        result.refusal = m_refusal.empty() ? "finished already" : m_refusal;
        return result;
    }
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_state), bytes, &size) == 1)
        result.bytes.assign(bytes, bytes + size);
    else
        result.refusal = "OpenSSL failed the digest: " + TakeErrors("unknown error");
    Release();
    return result;
}

// Handlers at exit run last registered first: OpenSSL's clean-up comes
// after that of whatever is made once this returns. A call asking for
// nothing does nothing, so it asks for what the reports use anyway.
void PrepareCryptoLibrary() { OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr); }

}  // namespace tabrix::platform
