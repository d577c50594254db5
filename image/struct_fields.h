// A structure of the format as a table of its fields, in order, for the
// structures an image may hold only a prefix of (the load configuration
// grew with every release) or holds in two widths (PE32 and PE32+). The
// reading takes the fields that lie wholly inside the bytes given.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tabrix {

// What a field holds, for the way it is shown.
enum class FieldKind : uint8_t {
    Value,
    Address,  // a virtual address (ImageBase included)
    Count,    // a count or a size in bytes: shown in decimal
    Text,     // bytes of text (a section's name), not a number
    Signed,   // two's complement (a symbol's SectionNumber)
};

struct StructField {
    std::string_view name;  // as winnt.h spells it
    uint8_t size;           // 1, 2, 4 or 8 bytes: of each element, for an array
    FieldKind kind = FieldKind::Value;
    uint8_t count = 1;      // an array's elements (the DOS header's e_res)
};

// One value read: an array gives one per element, in order.
struct FieldValue {
    const StructField* field;
    uint32_t offset;
    uint64_t value;
};

// The table's total size.
constexpr uint32_t StructSize(std::span<const StructField> fields) {
    uint32_t size = 0;
    for (const StructField& field : fields) size += field.size * field.count;
    return size;
}

// The offset of the field called name; the total size when there is none.
constexpr uint32_t FieldOffset(std::span<const StructField> fields, std::string_view name) {
    uint32_t offset = 0;
    for (const StructField& field : fields) {
        if (field.name == name) return offset;
        offset += field.size * field.count;
    }
    return offset;
}

// The fields (array elements) that lie wholly inside the first length
// bytes, with their values.
std::vector<FieldValue> ReadFields(std::span<const StructField> fields, const uint8_t* bytes, uint32_t length);

// The value of the field called name among values, or fallback.
uint64_t FieldValueOf(const std::vector<FieldValue>& values, std::string_view name, uint64_t fallback = 0);
bool HasField(const std::vector<FieldValue>& values, std::string_view name);

}  // namespace tabrix
