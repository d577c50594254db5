#include "image/struct_fields.h"

#include "image/address_space.h"

namespace tabrix {

std::vector<FieldValue> ReadFields(std::span<const StructField> fields, const uint8_t* bytes, uint32_t length) {
    std::vector<FieldValue> values;
    uint32_t offset = 0;
    for (const StructField& field : fields) {
        for (int i = 0; i < field.count; ++i) {
            // A field cut by the end of the bytes is not shown in part.
            if (field.size > length - offset) return values;  // offset never passes length
            values.push_back({&field, offset, LittleEndianAt(bytes + offset, field.size)});
            offset += field.size;
        }
    }
    return values;
}

uint64_t FieldValueOf(const std::vector<FieldValue>& values, std::string_view name, uint64_t fallback) {
    for (const FieldValue& value : values)
        if (value.field->name == name) return value.value;
    return fallback;
}

bool HasField(const std::vector<FieldValue>& values, std::string_view name) {
    for (const FieldValue& value : values)
        if (value.field->name == name) return true;
    return false;
}

}  // namespace tabrix
