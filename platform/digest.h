// Message digests from the system's cryptographic library: OpenSSL's EVP on
// Linux, BCrypt on Windows. None is written here. A library may refuse an
// algorithm (an OpenSSL in FIPS mode refuses MD5); the refusal is a value,
// and the other digests go on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tabrix::platform {

enum class DigestAlgorithm { Md5, Sha1, Sha256, Sha384, Sha512 };

// "md5", "sha1", "sha256", "sha384", "sha512".
const char* DigestName(DigestAlgorithm algorithm);

// What a finished digest gives: its bytes, or the library's reason for
// refusing the algorithm (bytes empty then).
struct DigestResult {
    std::vector<uint8_t> bytes;
    std::string refusal;
    bool ok() const { return refusal.empty(); }
    // Lowercase hexadecimal, two digits a byte; "" when refused.
    std::string Hex() const;
};

// One running digest. Feed it with Update, then Finish once.
class Digest {
public:
    explicit Digest(DigestAlgorithm algorithm);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    Digest(Digest&& other) noexcept;
    Digest& operator=(Digest&& other) noexcept;

    // False when the library refused the algorithm; Update then does nothing.
    bool ok() const { return m_state != nullptr; }
    void Update(const void* data, size_t size);
    DigestResult Finish();

private:
    void Release();
    void* m_state = nullptr;  // the library's running state
    std::string m_refusal;
};

// The digest of one buffer.
DigestResult DigestOf(DigestAlgorithm algorithm, const void* data, size_t size);

// Sets the library up for the process. Threads kept for the whole process
// start only after this: the library's own clean-up at exit must come after
// they have ended, or what each of them kept in it (its error queue) is
// never given back.
void PrepareCryptoLibrary();

}  // namespace tabrix::platform
