// The fixed remark texts of the report and their look-ups. All of it is
// immutable, process-wide data: one pool of lines, four tables whose
// entries point into it, and the sixteen data-directory labels.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace tabrix {

// One remark: a key (a flag mask, or a Subsystem value) and its lines,
// counted from the first line of its own table.
struct RemarkEntry {
    uint32_t key;
    int32_t firstLine;
    int32_t lineCount;
};

// An ordered table of entries; the order is the order of printing.
struct RemarkTable {
    std::span<const RemarkEntry> entries;
    int32_t poolStart;  // where the table's first line stands in RemarkLines
};

// Every remark line and data-directory label, in table order.
constexpr int kRemarkLineCount = 134;
extern const std::array<std::string_view, kRemarkLineCount> RemarkLines;

extern const RemarkTable FileCharacteristicsRemarks;
extern const RemarkTable SubsystemRemarks;
extern const RemarkTable DllCharacteristicsRemarks;
extern const RemarkTable SectionCharacteristicsRemarks;

constexpr int kDataDirectoryNameCount = 16;
extern const std::span<const std::string_view, kDataDirectoryNameCount> DataDirectoryNames;

// The 4-bit section alignment field; entries keyed inside it hold one of
// its values, not a single bit.
constexpr uint32_t kSectionAlignmentField = 0x00F00000u;

// The lines of one entry of table, in order.
std::span<const std::string_view> RemarkLinesOf(const RemarkTable& table, const RemarkEntry& entry);

// The entries a flag value gets, in table order. No flag table has more
// entries than this holds.
class RemarkList {
public:
    static constexpr int kCapacity = 32;

    void Add(const RemarkEntry* entry) {
        if (m_count < kCapacity) m_entries[m_count++] = entry;
    }
    int size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    const RemarkEntry& operator[](int index) const { return *m_entries[index]; }
    const RemarkEntry* const* begin() const { return m_entries.data(); }
    const RemarkEntry* const* end() const { return m_entries.data() + m_count; }

private:
    std::array<const RemarkEntry*, kCapacity> m_entries{};
    int m_count = 0;
};

// For the three flag tables: every entry whose bit is set in value; an
// entry keyed inside kSectionAlignmentField applies only when the field
// equals its key. 16-bit fields are passed zero-extended.
RemarkList FlagRemarks(const RemarkTable& table, uint32_t value);

// The SubsystemRemarks entry keyed value, or nullptr.
const RemarkEntry* FindSubsystemRemark(uint32_t value);

// Label of data directory index 0 to 15; "" for any other index.
std::string_view DataDirectoryName(int index);

}  // namespace tabrix
