/*
 * DerReader::Next takes one element off the front of the bytes left: it checks the tag byte and
 * the length form, requires the value to fit, then moves past the element. Expect checks the next
 * tag before Next. OidText turns an identifier's base-128 value into dotted text.
 */
#include "image/der_reader.h"

namespace tabrix {

bool DerReader::Next(DerElement& element, std::string& error) {
    // Two bytes at least: the tag and the first length byte.
    if (m_rest.size() < 2) {
        error = "an element is cut short by the end of its container";
        return false;
    }
    uint8_t tag = m_rest[0];
    // Tags above 30 take more bytes; no Authenticode structure uses one.
    if ((tag & 0x1F) == 0x1F) {
        error = "a multi-byte tag";
        return false;
    }
    size_t header = 2;
    uint64_t length = m_rest[1];
    if (length == 0x80) {
        error = "an indefinite length (BER, not DER)";
        return false;
    }
    // Long form: the low 7 bits count the length bytes that follow, big-endian. Example: 82 01 00
    // gives length 256 and a 4-byte header.
    if (length > 0x80) {
        size_t count = length & 0x7F;
        // Four length bytes already reach past any entry of a PE file.
        if (count > 4 || m_rest.size() < 2 + count) {
            error = "a length field that does not fit";
            return false;
        }
        length = 0;
        for (size_t i = 0; i < count; ++i) length = length << 8 | m_rest[2 + i];
        header += count;
    }
    // Subtract first: header <= size holds here, so this cannot wrap.
    if (length > m_rest.size() - header) {
        error = "a length past the end of its container";
        return false;
    }
    size_t total = header + static_cast<size_t>(length);
    element.tag = tag;
    element.whole = m_rest.first(total);
    element.value = m_rest.subspan(header, static_cast<size_t>(length));
    m_rest = m_rest.subspan(total);
    return true;
}

bool DerReader::Expect(uint8_t tag, DerElement& element, std::string& error) {
    if (m_rest.empty()) {
        error = "an element is missing";
        return false;
    }
    if (m_rest[0] != tag) {
        error = "an element of an unexpected type";
        return false;
    }
    return Next(element, error);
}

std::string OidText(std::span<const uint8_t> value) {
    // A last byte with its high bit set would leave the final arc unfinished.
    if (value.empty() || (value.back() & 0x80)) return {};
    std::string text;
    uint64_t arc = 0;
    bool first = true;
    for (uint8_t byte : value) {
        // Arcs past 2^56 are not identifiers anyone assigns.
        if (arc >> 56) return {};
        arc = arc << 7 | (byte & 0x7F);
        if (byte & 0x80) continue;
        if (first) {
            // The first number holds two arcs: 43 gives 1.3, and anything 80 or more goes to arc
            // 2, so 100 gives 2.20.
            uint64_t top = arc < 40 ? 0 : arc < 80 ? 1 : 2;
            text = std::to_string(top) + "." + std::to_string(arc - 40 * top);
            first = false;
        } else {
            text += "." + std::to_string(arc);
        }
        arc = 0;
    }
    return text;
}

}  // namespace tabrix
