// The named values of flag and enumerated fields: one entry per constant
// of the format, giving its value, its name as the format spells it and
// the remark lines the text shows for it, in the manner of LLVM's
// EnumEntry. The text's remarks and the JSON's names come from the same
// entries. Which entries a value selects is worked out here, once, and the
// printers are handed the result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace tabrix {

// The most lines one remark has (IMAGE_SCN_LNK_NRELOC_OVFL's).
constexpr size_t kMaxRemarkLines = 9;

// A remark's lines, held in its entry. An entry with none only names its
// value.
class RemarkLines {
public:
    // A list longer than kMaxRemarkLines does not compile: the write past
    // the array's end is not a constant expression.
    constexpr RemarkLines(std::initializer_list<std::string_view> lines) {
        for (std::string_view line : lines) m_lines[m_count++] = line;
    }
    // A one-line remark; "" for none.
    constexpr RemarkLines(const char* line) : RemarkLines(std::string_view(line)) {}
    constexpr RemarkLines(std::string_view line) {
        if (!line.empty()) m_lines[m_count++] = line;
    }
    constexpr size_t size() const { return m_count; }
    constexpr bool empty() const { return m_count == 0; }
    constexpr const std::string_view* begin() const { return m_lines.data(); }
    constexpr const std::string_view* end() const { return m_lines.data() + m_count; }
    constexpr std::string_view operator[](size_t index) const { return m_lines[index]; }
    // The first line, or "" when there is none.
    constexpr std::string_view First() const { return m_count != 0 ? m_lines[0] : std::string_view(); }

private:
    std::array<std::string_view, kMaxRemarkLines> m_lines{};
    size_t m_count = 0;
};

// One named constant of a flag or enumerated field: its value (a bit for a
// flag), the format's constant name ("IMAGE_SCN_MEM_EXECUTE") and the
// remark's lines.
//
// A flag entry applies when every bit of its value is set. An entry for a
// value of a multi-bit field inside the flags (a section's alignment)
// names that field's bits in mask and applies when the field equals value.
// Where the format gives one bit two names, a table has an entry for each.
struct NamedValue {
    uint64_t value;
    std::string_view name;
    RemarkLines remark = {};
    uint64_t mask = 0;  // 0: the entry's own bits
};

// A table of entries; its order is the order of printing.
using NamedValueTable = std::span<const NamedValue>;

// The entry of table whose value equals value, or nullptr.
constexpr const NamedValue* FindNamedValue(NamedValueTable table, uint64_t value) {
    for (const NamedValue& entry : table)
        if (entry.value == value) return &entry;
    return nullptr;
}

// Whether the flag entry applies to flags; an entry of value 0 never does.
constexpr bool FlagApplies(const NamedValue& entry, uint64_t flags) {
    if (entry.value == 0) return false;
    uint64_t mask = entry.mask != 0 ? entry.mask : entry.value;
    return (flags & mask) == entry.value;
}

// The entries of a table that apply to a flag value, in table order.
class SetFlags {
public:
    // More entries than a flag table can let apply at once: one per bit of
    // a 64-bit field, and as many again for second names and field values.
    static constexpr size_t kCapacity = 128;

    SetFlags(NamedValueTable table, uint64_t flags) {
        for (const NamedValue& entry : table)
            if (m_count < kCapacity && FlagApplies(entry, flags)) m_entries[m_count++] = &entry;
    }
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    const NamedValue* const* begin() const { return m_entries.data(); }
    const NamedValue* const* end() const { return m_entries.data() + m_count; }
    const NamedValue& operator[](size_t index) const { return *m_entries[index]; }

private:
    std::array<const NamedValue*, kCapacity> m_entries{};
    size_t m_count = 0;
};

}  // namespace tabrix
