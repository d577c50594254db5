/*
 * Backend-independent half of the digests: algorithm names, the hex text of a result, moving a
 * running digest and hashing one buffer. The constructor, Update, Finish and Release come from the
 * BCrypt or OpenSSL source; the move operations hand m_state over and leave the source null, so
 * only the receiving object releases it.
 */
#include "platform/digest.h"

#include <utility>

namespace tabrix::platform {

const char* DigestName(DigestAlgorithm algorithm) {
    switch (algorithm) {
    case DigestAlgorithm::Md5: return "md5";
    case DigestAlgorithm::Sha1: return "sha1";
    case DigestAlgorithm::Sha256: return "sha256";
    case DigestAlgorithm::Sha384: return "sha384";
    case DigestAlgorithm::Sha512: return "sha512";
    }
    return "";
}

// Each byte gives its high nibble, then its low one: 0x3C becomes "3c". A refused result has no
// bytes and so gives "".
std::string DigestResult::Hex() const {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

Digest::Digest(Digest&& other) noexcept
    : m_state(std::exchange(other.m_state, nullptr)), m_refusal(std::move(other.m_refusal)) {}

Digest& Digest::operator=(Digest&& other) noexcept {
    if (this != &other) {
        Release();
        m_state = std::exchange(other.m_state, nullptr);
        m_refusal = std::move(other.m_refusal);
    }
    return *this;
}

Digest::~Digest() { Release(); }

// When the algorithm is refused the digest has no state, so Update does nothing and Finish returns
// the refusal text.
DigestResult DigestOf(DigestAlgorithm algorithm, const void* data, size_t size) {
    Digest digest(algorithm);
    digest.Update(data, size);
    return digest.Finish();
}

}  // namespace tabrix::platform
