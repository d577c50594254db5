// The digests through the system's BCrypt (CNG) hash providers. Each
// provider is opened once per process and kept; a hash object is made per
// digest, its memory allocated by the system.
#include <windows.h>

#include <bcrypt.h>

#include <array>
#include <cstdio>
#include <string>

#include "platform/digest.h"

namespace tabrix::platform {

namespace {

// The BCrypt identifier for each enumerator; "" only for a value outside the enum.
const wchar_t* BCryptName(DigestAlgorithm algorithm) {
    switch (algorithm) {
    case DigestAlgorithm::Md5: return BCRYPT_MD5_ALGORITHM;
    case DigestAlgorithm::Sha1: return BCRYPT_SHA1_ALGORITHM;
    case DigestAlgorithm::Sha256: return BCRYPT_SHA256_ALGORITHM;
    case DigestAlgorithm::Sha384: return BCRYPT_SHA384_ALGORITHM;
    case DigestAlgorithm::Sha512: return BCRYPT_SHA512_ALGORITHM;
    }
    return L"";
}

// Puts the NTSTATUS out as eight hex digits in a 96-byte buffer; snprintf cuts a longer text
// rather than overrun it.
std::string Refusal(const char* what, DigestAlgorithm algorithm, NTSTATUS status) {
    char text[96];
    std::snprintf(text, sizeof text, "BCrypt refused %s: %s status 0x%08lX", DigestName(algorithm), what,
                  static_cast<unsigned long>(status));
    return text;
}

// One algorithm's provider: a null handle means it could not be opened, and refusal then says why.
struct Provider {
    BCRYPT_ALG_HANDLE handle = nullptr;
    std::string refusal;
};

// Opened once and kept for the process: opening a provider costs more than
// hashing a small image.
const Provider& ProviderOf(DigestAlgorithm algorithm) {
    // Sha512 is the last enumerator, so the table has one slot per algorithm, indexed by the enum
    // value. The lambda runs once under function-local static initialization, so concurrent first
    // calls open each provider only once, and a provider that failed stays failed for the process.
    constexpr int kAlgorithms = static_cast<int>(DigestAlgorithm::Sha512) + 1;
    static const auto table = [] {
        std::array<Provider, kAlgorithms> providers;
        for (int i = 0; i < kAlgorithms; ++i) {
            auto each = static_cast<DigestAlgorithm>(i);
            NTSTATUS status = BCryptOpenAlgorithmProvider(&providers[i].handle, BCryptName(each), nullptr, 0);
            if (!BCRYPT_SUCCESS(status)) {
                providers[i].handle = nullptr;
                providers[i].refusal = Refusal("open provider", each, status);
            }
        }
        return providers;
    }();
    return table[static_cast<size_t>(algorithm)];
}

}  // namespace

// On a provider refusal m_state stays null, which makes ok() false and Update a no-op; Finish
// later hands back the copied refusal.
Digest::Digest(DigestAlgorithm algorithm) {
    const Provider& provider = ProviderOf(algorithm);
    if (!provider.handle) {
        m_refusal = provider.refusal;
        return;
    }
    BCRYPT_HASH_HANDLE hash = nullptr;
    // With no object buffer and length 0 the system allocates the hash object's memory itself.
    NTSTATUS status = BCryptCreateHash(provider.handle, &hash, nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) {
        m_refusal = Refusal("create hash", algorithm, status);
        return;
    }
    m_state = hash;
}

void Digest::Release() {
    if (m_state) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(m_state));
    m_state = nullptr;
}

void Digest::Update(const void* data, size_t size) {
    // BCryptHashData takes at most 4 GiB less one byte at a time.
    const auto* bytes = static_cast<const UCHAR*>(data);
    while (m_state && size != 0) {
        // Feeds at most 0x40000000 bytes per call: 3 GiB goes in as three calls of 1 GiB each.
        ULONG part = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
        BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(m_state), const_cast<UCHAR*>(bytes), part, 0);
        bytes += part;
        size -= part;
    }
}

DigestResult Digest::Finish() {
    DigestResult result;
    if (!m_state) {
        // State gone but no refusal kept means this digest was finished before.
        result.refusal = m_refusal.empty() ? "finished already" : m_refusal;
        return result;
    }
    auto hash = static_cast<BCRYPT_HASH_HANDLE>(m_state);
    DWORD length = 0;
    ULONG written = 0;
    // The hash length decides the buffer: 16 bytes for MD5, 32 for SHA-256.
    NTSTATUS status = BCryptGetProperty(hash, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length,
                                        &written, 0);
    if (BCRYPT_SUCCESS(status)) {
        result.bytes.resize(length);
        status = BCryptFinishHash(hash, result.bytes.data(), length, 0);
    }
    if (!BCRYPT_SUCCESS(status)) {
        result.bytes.clear();
        char text[64];
        std::snprintf(text, sizeof text, "BCrypt failed the digest: status 0x%08lX", static_cast<unsigned long>(status));
        result.refusal = text;
    }
    // The hash is destroyed on success and failure alike, so a second Finish reports "finished
    // already".
    Release();
    return result;
}

// BCrypt keeps nothing per thread.
void PrepareCryptoLibrary() {}

}  // namespace tabrix::platform
