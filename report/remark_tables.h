// The fixed remark texts of the report and the format's names for the
// values they explain: one table per flag or enumerated field, each entry
// giving the value, the format's constant name (as winnt.h spells it) and
// the remark's own lines, in the manner of LLVM's EnumEntry. The text's
// remarks and the JSON's names come from these same entries. All of it is
// immutable, process-wide data, reached through the look-ups below.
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
// value: the text shows nothing for it.
class RemarkLines {
public:
    // A list longer than kMaxRemarkLines does not compile: the write past
    // the array's end is not a constant expression.
    constexpr RemarkLines(std::initializer_list<std::string_view> lines) {
        for (std::string_view line : lines) m_lines[m_count++] = line;
    }
    constexpr size_t size() const { return m_count; }
    constexpr bool empty() const { return m_count == 0; }
    constexpr const std::string_view* begin() const { return m_lines.data(); }
    constexpr const std::string_view* end() const { return m_lines.data() + m_count; }
    constexpr std::string_view operator[](size_t index) const { return m_lines[index]; }

private:
    std::array<std::string_view, kMaxRemarkLines> m_lines{};
    size_t m_count = 0;
};

// One value of a field: a flag's bit, one of the section alignment
// field's values, or a Machine or Subsystem value.
struct RemarkEntry {
    uint32_t value;
    std::string_view name;
    RemarkLines lines;
};

// An ordered table of entries; the order is the order of printing. Where
// winnt.h gives one bit two names, the table has an entry for each: the
// one with the remark's lines, and one that only names the bit.
using RemarkTable = std::span<const RemarkEntry>;

// IMAGE_FILE_HEADER.Machine: every machine type winnt.h names; three have a
// remark.
extern const RemarkTable MachineRemarks;
extern const RemarkTable FileCharacteristicsRemarks;
extern const RemarkTable SubsystemRemarks;
extern const RemarkTable DllCharacteristicsRemarks;
extern const RemarkTable SectionCharacteristicsRemarks;

// The sixteen data directories' labels, as the text's table names them
// (report/data_directory_names.cpp).
constexpr int kDataDirectoryNameCount = 16;
extern const std::span<const std::string_view, kDataDirectoryNameCount> DataDirectoryNames;

// The 4-bit section alignment field; entries valued inside it hold one of
// its values, not a single bit.
constexpr uint32_t kSectionAlignmentField = 0x00F00000u;

// The entries a flag value gets, in table order. No flag table lets more
// entries apply at once than this holds.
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
// entry valued inside kSectionAlignmentField applies only when the field
// equals its value. 16-bit fields are passed zero-extended.
RemarkList FlagRemarks(RemarkTable table, uint32_t value);

// The entry of table valued value, or nullptr.
const RemarkEntry* FindRemark(RemarkTable table, uint32_t value);
// The SubsystemRemarks entry valued value, or nullptr.
const RemarkEntry* FindSubsystemRemark(uint32_t value);

// Label of data directory index 0 to 15; "" for any other index.
std::string_view DataDirectoryName(int index);
// The format's name of data directory index 0 to 15 ("Export Table",
// "Load Config Table"), as JSON gives it; "" for any other index.
std::string_view DataDirectoryFormatName(int index);

}  // namespace tabrix
