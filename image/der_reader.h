// A reader of DER, bounded by the bytes it is given: each element is a tag,
// a definite length and that many bytes of value, all inside the span.
// The Authenticode content (SpcIndirectDataContent, the page hash table)
// is read through it; anything that is not DER (an indefinite length, a
// length past the span, a tag of more than one byte) ends the read with a
// reason instead of a guess.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tabrix {

namespace der {
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kBitString = 0x03;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kNull = 0x05;
constexpr uint8_t kObjectIdentifier = 0x06;
constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kSet = 0x31;
// A context-specific tag [n], constructed (explicit tagging) or not.
constexpr uint8_t ContextConstructed(int n) { return static_cast<uint8_t>(0xA0 + n); }
constexpr uint8_t ContextPrimitive(int n) { return static_cast<uint8_t>(0x80 + n); }
}  // namespace der

struct DerElement {
    uint8_t tag = 0;
    std::span<const uint8_t> whole;  // tag, length and value
    std::span<const uint8_t> value;
};

class DerReader {
public:
    explicit DerReader(std::span<const uint8_t> bytes) : m_rest(bytes) {}

    bool AtEnd() const { return m_rest.empty(); }
    // The tag of the next element, 0 at the end.
    uint8_t PeekTag() const { return m_rest.empty() ? 0 : m_rest[0]; }

    // Takes the next element; false with the reason in error when the
    // bytes left are not one whole DER element.
    bool Next(DerElement& element, std::string& error);
    // Takes the next element and requires its tag.
    bool Expect(uint8_t tag, DerElement& element, std::string& error);

private:
    std::span<const uint8_t> m_rest;
};

// "1.3.6.1.4.1.311.2.1.4" from an OBJECT IDENTIFIER's value; empty when
// the value is not a well-formed identifier.
std::string OidText(std::span<const uint8_t> value);

}  // namespace tabrix
