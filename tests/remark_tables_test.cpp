// The header fields' named values: their remark texts, the flags a value
// sets (matched once, by SetFlags), value look-ups, and the bounds every
// look-up keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/remark_tables.h"

namespace tabrix {
namespace {

using Groups = std::vector<std::vector<std::string>>;

// The remark lines of the entries value sets, grouped by entry; entries
// that only name a value have none and are left out.
Groups LinesOf(NamedValueTable table, uint32_t value) {
    // SetFlags yields matching entries in table order. Entries with no remark are skipped, and
    // each remaining entry becomes one group of lines. So two matching entries give two groups
    // even when their texts are equal.
    Groups groups;
    for (const NamedValue* entry : SetFlags(table, value)) {
        if (entry->remark.empty()) continue;
        groups.emplace_back(entry->remark.begin(), entry->remark.end());
    }
    return groups;
}

// The names of the entries value sets.
std::vector<std::string> NamesOf(NamedValueTable table, uint32_t value) {
    // Unlike LinesOf, this keeps entries without a remark, so a bit that is only named still
    // shows.
    std::vector<std::string> names;
    for (const NamedValue* entry : SetFlags(table, value)) names.emplace_back(entry->name);
    return names;
}

// tableName only labels the trace. table is a pointer so that one vector can hold cases for
// different tables.
struct FlagCase {
    const char* tableName;
    const NamedValueTable* table;
    uint32_t value;
    Groups expected;
};

// Used twice below: 0x8080 matches two entries that both carry these lines.
const std::vector<std::string> kReversed = {"The bytes of the word are reversed. This flag is", "obsolete."};
const std::vector<std::string> kFourByteAlignment = {"Align data on a 4-byte boundary. This is valid",
                                                     "only for object files."};

// Remark lines are compared exactly, trailing blanks and spacing included, so reflowing a table's
// text breaks these cases. 0x0040 matches only an entry without a remark and yields nothing.
// 0x00300000 puts 3 in the alignment field and picks the 4-byte entry. 0x00F00000 puts 15 there
// and picks none.
TEST(SetFlags, YieldsApplyingEntriesInTableOrder) {
    const std::vector<FlagCase> cases = {
        {"file", &FileCharacteristicsRemarks, 0, {}},
        {"file", &FileCharacteristicsRemarks, 0x0040, {}},
        {"file", &FileCharacteristicsRemarks, 0x8080, {kReversed, kReversed}},
        {"file",
         &FileCharacteristicsRemarks,
         0x0102,
         {{"The file is executable (there are no unresolved", "external references)."},
          {"The computer supports 32-bit words."}}},
        {"file",
         &FileCharacteristicsRemarks,
         0x0001,
         {{"Relocation information was stripped from the file.", "The file must be loaded at its preferred base",
           "address. If the base address is not available,the", "loader reports an error."}}},
        {"section", &SectionCharacteristicsRemarks, 0, {}},
        {"section",
         &SectionCharacteristicsRemarks,
         0x60000020,
         {{"The section contains executable code."},
          {"The section can be executed as code."},
          {"The section can be read."}}},
        {"section", &SectionCharacteristicsRemarks, 0x00300000, {kFourByteAlignment}},
        {"section", &SectionCharacteristicsRemarks, 0x00F00000, {}},
        {"section",
         &SectionCharacteristicsRemarks,
         0xC0300040,
         {{"The section contains initialized data."},
          kFourByteAlignment,
          {"The section can be read."},
          {"The section can be written to."}}},
        {"section",
         &SectionCharacteristicsRemarks,
         0x01000000,
         {{"The section contains extended relocations. The", "count of relocations for the section exceeds the",
           "16 bits that is reserved for it in the section", "header. If the NumberOfRelocations field in the ",
           "section header is 0xffff, the actual relocation ", "count is stored in the VirtualAddress field of ",
           "the first relocation. It is an error if ", "IMAGE_SCN_LNK_NRELOC_OVFL is set and there ",
           "are fewer than 0xffff relocations in the section."}}},
        {"section",
         &SectionCharacteristicsRemarks,
         0x00001200,
         {{"The section contains comments or other", "information.This is valid only for object", "files."},
          {"The section contains COMDAT data. This is valid ", "only for object files."}}},
        {"dll", &DllCharacteristicsRemarks, 0, {}},
        {"dll", &DllCharacteristicsRemarks, 0x4000, {}},
        {"dll",
         &DllCharacteristicsRemarks,
         0x8140,
         {{"The DLL can be relocated at load time."},
          {"The image is compatible with data execution", "prevention (DEP)."},
          {"The image is terminal server aware."}}},
    };
    for (const FlagCase& c : cases) {
        // On any failure inside the loop, the trace names the table and the value in hex.
        SCOPED_TRACE(::testing::Message() << c.tableName << " 0x" << std::hex << c.value);
        EXPECT_EQ(LinesOf(*c.table, c.value), c.expected);
    }
}

// The alignment entries read bits 20 to 23 as one 4-bit field, so SetFlags must match the field's
// whole value rather than single bits. Fields 1 to 14 each pick one entry whose value is field <<
// 20 and whose first line names 1 << (field - 1) bytes. Field 5 gives 0x00500000 and "16-byte";
// field 14 gives "8192-byte". Fields 0 and 15 pick none.
TEST(SetFlags, AlignmentFieldValueSelectsExactlyItsOwnEntry) {
    for (uint32_t field = 0; field <= 15; ++field) {
        SCOPED_TRACE(::testing::Message() << "field " << field);
        // Bits outside the field must not disturb the choice.
        uint32_t value = (field << 20) | 0x00080000;
        std::vector<const NamedValue*> entries;
        // Only entries touching kSectionAlignmentField are kept, since bit 19 may match a flag
        // entry of its own.
        for (const NamedValue* entry : SetFlags(SectionCharacteristicsRemarks, value))
            if ((entry->value & kSectionAlignmentField) != 0) entries.push_back(entry);
        if (field == 0 || field == 15) {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0]->value, field << 20);
        std::string first(entries[0]->remark[0]);
        std::string bytes = std::to_string(1u << (field - 1)) + "-byte";
        EXPECT_NE(first.find(bytes), std::string::npos) << first;
    }
}

// FindNamedValue compares the whole value, so 0x10003 finds nothing although its low bits are 3.
// An entry without a remark and no entry both leave lines empty, so this test cannot tell those
// two apart.
TEST(FindNamedValue, MatchesWholeSubsystemValue) {
    struct Case {
        uint32_t value;
        std::vector<std::string> expected;  // empty: no entry
    };
    const std::vector<Case> cases = {
        {0, {"Unknown subsystem."}},
        {1, {"No subsystem required (device drivers and native", "system processes)."}},
        {3, {"Windows character-mode user interface (CUI)", "subsystem."}},
        {16, {"Boot application."}},
        {4, {}},
        {6, {}},
        {8, {}},  // named, without a remark
        {15, {}},
        {17, {}},
        {0x10003, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "subsystem " << c.value);
        const NamedValue* entry = FindNamedValue(SubsystemRemarks, c.value);
        std::vector<std::string> lines;
        if (entry) lines.assign(entry->remark.begin(), entry->remark.end());
        EXPECT_EQ(lines, c.expected);
    }
}

// The same entries give the format's constant names, for every bit the
// format names, with or without a remark.
TEST(SetFlags, NameTheFormatsConstants) {
    // Names come in table order and include entries without a remark, such as the 0x0040 entry
    // that gave no lines above.
    EXPECT_EQ(NamesOf(FileCharacteristicsRemarks, 0x2102),
              (std::vector<std::string>{"IMAGE_FILE_EXECUTABLE_IMAGE", "IMAGE_FILE_32BIT_MACHINE", "IMAGE_FILE_DLL"}));
    EXPECT_EQ(NamesOf(FileCharacteristicsRemarks, 0x0040), (std::vector<std::string>{"IMAGE_FILE_16BIT_MACHINE"}));
    EXPECT_EQ(NamesOf(DllCharacteristicsRemarks, 0x0160),
              (std::vector<std::string>{"IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA",
                                        "IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE", "IMAGE_DLLCHARACTERISTICS_NX_COMPAT"}));
    EXPECT_EQ(NamesOf(SectionCharacteristicsRemarks, 0x60500020),
              (std::vector<std::string>{"IMAGE_SCN_CNT_CODE", "IMAGE_SCN_ALIGN_16BYTES", "IMAGE_SCN_MEM_EXECUTE",
                                        "IMAGE_SCN_MEM_READ"}));
    // Subsystem 2 is checked only here, by its name.
    const NamedValue* gui = FindNamedValue(SubsystemRemarks, 2);
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(gui->name, "IMAGE_SUBSYSTEM_WINDOWS_GUI");
}

// A value stands once in an enumeration table, so its name and remark are
// found by it alone. In a flag table a bit stands twice only where winnt.h
// gives it two names, and then only one entry carries the remark's lines.
TEST(NamedValueTables, EachValueOnceOrTwiceNamed) {
    struct Case {
        NamedValueTable table;
        bool flags;
    };
    // Every pair of entries in each table is compared. A repeated value is allowed only in a flag
    // table, and there the two entries must differ in name and at most one may carry a remark.
    // That way LinesOf never shows a bit's text twice.
    for (const Case& c : {Case{MachineRemarks, false}, Case{SubsystemRemarks, false},
                          Case{FileCharacteristicsRemarks, true}, Case{DllCharacteristicsRemarks, true},
                          Case{SectionCharacteristicsRemarks, true}}) {
        NamedValueTable table = c.table;
        for (size_t i = 0; i < table.size(); ++i) {
            // Every entry must have a name, whether or not it has a remark.
            EXPECT_FALSE(table[i].name.empty()) << table[i].value;
            for (size_t j = i + 1; j < table.size(); ++j) {
                if (table[i].value != table[j].value) continue;
                EXPECT_TRUE(c.flags) << table[i].name << " and " << table[j].name;
                EXPECT_TRUE(table[i].remark.empty() || table[j].remark.empty()) << table[i].name;
                EXPECT_NE(table[i].name, table[j].name);
            }
        }
    }
    // Both names of a bit, in winnt.h's order.
    EXPECT_EQ(NamesOf(SectionCharacteristicsRemarks, 0x0002C000),
              (std::vector<std::string>{"IMAGE_SCN_MEM_PROTECTED", "IMAGE_SCN_NO_DEFER_SPEC_EXC", "IMAGE_SCN_GPREL",
                                        "IMAGE_SCN_MEM_FARDATA", "IMAGE_SCN_MEM_PURGEABLE", "IMAGE_SCN_MEM_16BIT"}));
    // 0x00004000 is one of the doubly named bits listed above, yet it yields a single group from
    // whichever of its entries holds the remark.
    EXPECT_EQ(LinesOf(SectionCharacteristicsRemarks, 0x00004000),
              (Groups{{"Reset speculative exceptions handling bits in the", "TLB entries for this section."}}));
}

// The 16 names are compared byte for byte, keeping their trailing blank and spelling as they
// stand. DataDirectoryName gives an empty string just past either end, for 16 and for -1.
TEST(DataDirectoryNames, KeepTheirBlanksAndSpelling) {
    ASSERT_EQ(DataDirectoryNames.size(), 16u);
    EXPECT_EQ(DataDirectoryName(0), "Export Table");
    EXPECT_EQ(DataDirectoryName(4), "Certificate Table ");
    EXPECT_EQ(DataDirectoryName(9), "Thread Local Storage (TLS) Table");
    EXPECT_EQ(DataDirectoryName(10), "Load Configuration Tabl");
    EXPECT_EQ(DataDirectoryName(15), "Reserved");
    EXPECT_EQ(DataDirectoryName(16), "");
    EXPECT_EQ(DataDirectoryName(-1), "");
}

}  // namespace
}  // namespace tabrix
