// The COFF symbol table: the reader over a table of built images (present,
// absent, cut, each bound), the names and auxiliary records it resolves,
// and the part's text compared whole with its golden text.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "image/coff_symbols.h"
#include "report/report_parts.h"
#include "tests/part_test_support.h"
#include "tests/symbol_images.h"
#include "tests/test_support.h"

namespace tabrix::testing {
namespace {

// The table of image as the reader reads it, at most maxRecords records.
CoffSymbols SymbolsOf(const Bytes& image, uint32_t maxRecords = kMaxCoffSymbolRecords) {
    // CImageFile reads from a named file, so the image is written to a scratch file first.
    ScratchDir dir;
    std::string path = dir.Path("image.dll");
    WriteBytes(path, image);
    CImageFile record;
    record.SetFileName(path.c_str());
    // The DOS header, the signature and the file header are read in that order before the symbol
    // walk. EXPECT is used rather than ASSERT because ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(record.ReadDosHeader() && record.ReadSignature() && record.ReadFileHeader());
    return ReadCoffSymbols(record, maxRecords);
}

// Looks an image up by its corpus file name, so the rows below name their images as the corpus
// folder does.
Bytes SymbolCase(const std::string& name) { return CaseNamed(SymbolTableCases(), name); }

// Thirteen records hold eight symbols, since five of them (1+2+1+1) are auxiliary. The cut case
// ends inside record 8, main's auxiliary record, leaving .file, .file, .text and main. A count of
// 0xFFFFFFFF reads the string table as a ninth symbol. A cap of 4 or 5 stops before .text at
// record 5, giving two symbols. A cap of 13 equals the count, so the walk ends Complete rather
// than at the cap.
TEST(CoffSymbolReader, EachTableIsReadAsFarAsItsBoundsAllow) {
    struct Row {
        const char* name;
        Bytes image;
        uint32_t maxRecords;
        bool present;
        size_t symbols;
        WalkEnd end;
    };
    const Row rows[] = {
        {"absent", BuildSampleImage(), kMaxCoffSymbolRecords, false, 0, WalkEnd::Complete},
        {"whole", SymbolTableImage(), kMaxCoffSymbolRecords, true, 8, WalkEnd::Complete},
        {"whole, PE32+", SymbolTableImage(ImageLayout::Pe32Plus), kMaxCoffSymbolRecords, true, 8, WalkEnd::Complete},
        {"no records", SymbolCase("symbols-count-0.dll"), kMaxCoffSymbolRecords, true, 0, WalkEnd::Complete},
        // main's record is whole, its auxiliary record is not.
        {"cut in a record", SymbolCase("symbols-cut-in-record.dll"), kMaxCoffSymbolRecords, true, 4, WalkEnd::FileEnd},
        // The string table read as one more record, whose aux count runs
        // to the file's end.
        {"count past the file", SymbolCase("symbols-count-past-file.dll"), kMaxCoffSymbolRecords, true, 9,
         WalkEnd::FileEnd},
        {"pointer past the file", SymbolCase("symbols-pointer-past-file.dll"), kMaxCoffSymbolRecords, true, 0,
         WalkEnd::FileEnd},
        // The cap counts records: .file and its record, the second .file
        // and one of its two.
        {"cap inside an aux run", SymbolTableImage(), 4, true, 2, WalkEnd::Cap},
        {"cap at a symbol", SymbolTableImage(), 5, true, 2, WalkEnd::Cap},
        {"cap at the count", SymbolTableImage(), kSampleSymbolRecords, true, 8, WalkEnd::Complete},
    };
    // Each row's name goes into its failure messages, since all rows share one loop.
    for (const Row& row : rows) {
        CoffSymbols read = SymbolsOf(row.image, row.maxRecords);
        EXPECT_EQ(read.table.present, row.present) << row.name;
        EXPECT_EQ(read.symbols.size(), row.symbols) << row.name;
        EXPECT_EQ(read.end, row.end) << row.name;
    }
}

// The indexes skip the auxiliary records: the two .file symbols at 0 and 2 take records 1, 3 and
// 4, .text at 5 takes 6, and main at 7 takes 8. The long name sits at string table offset 4, just
// after the table's 4-byte size. The size of 46 is those 4 bytes plus the 41 name bytes and the
// NUL. main's function record is read as Raw, while .text's is decoded as a section definition.
TEST(CoffSymbolReader, NamesAndAuxiliaryRecordsAreResolved) {
    CoffSymbols read = SymbolsOf(SymbolTableImage());
    ASSERT_EQ(read.symbols.size(), 8u);
    const uint32_t indexes[] = {0, 2, 5, 7, 9, 10, 11, 12};
    const char* names[] = {".file", ".file", ".text", "main", "a_symbol_name_of_41_bytes_in_string_table",
                           "__abs", "_puts", "_weak"};
    for (size_t i = 0; i < read.symbols.size(); ++i) {
        EXPECT_EQ(read.symbols[i].index, indexes[i]);
        EXPECT_EQ(read.symbols[i].name, names[i]);
    }
    EXPECT_EQ(read.symbols[0].fileName, "crt1.c");
    EXPECT_EQ(read.symbols[1].fileName, "a_source_file_24_bytes.c");
    ASSERT_EQ(read.symbols[1].aux.size(), 2u);
    EXPECT_EQ(read.symbols[1].aux[1].index, 4u);
    const CoffAuxRecord& section = read.symbols[2].aux.at(0);
    EXPECT_EQ(section.form, CoffAuxForm::SectionDefinition);
    EXPECT_EQ(FieldValueOf(section.fields, "Length"), 0x200u);
    EXPECT_EQ(FieldValueOf(section.fields, "NumberOfRelocations"), 3u);
    EXPECT_EQ(FieldValueOf(section.fields, "CheckSum"), 0x1234u);
    EXPECT_EQ(FieldValueOf(section.fields, "Selection"), 2u);
    EXPECT_EQ(read.symbols[3].aux.at(0).form, CoffAuxForm::Raw);
    EXPECT_EQ(read.symbols[4].nameSource, CoffNameSource::StringTable);
    EXPECT_EQ(read.symbols[4].nameOffset, 4u);
    EXPECT_EQ(read.symbols[5].record.SectionNumber, IMAGE_SYM_ABSOLUTE);
    EXPECT_EQ(read.table.stringTableSize, 46u);
}

// Name damage marks the name but does not end the walk, so each row still ends Complete. An offset
// of 2 lands inside the size field and is marked as past the table, like 0xFFFF. Without its last
// byte the file ends one byte short of the NUL, so the 41 bytes come back marked NoTerminator. A
// size of 0xFFFFFFFF still resolves the name, whose bytes and NUL lie within the file.
TEST(CoffSymbolReader, HostileNamesAndAuxCountsAreMarked) {
    struct Row {
        const char* file;
        size_t symbol;
        CoffNameSource source;
        const char* name;
    };
    const Row rows[] = {
        {"symbols-name-outside-string-table.dll", 4, CoffNameSource::PastStringTable, ""},
        {"symbols-name-in-size-field.dll", 4, CoffNameSource::PastStringTable, ""},
        // The file, and so the table read, ends one byte short of the NUL.
        {"symbols-name-without-nul.dll", 4, CoffNameSource::NoTerminator, "a_symbol_name_of_41_bytes_in_string_table"},
        {"symbols-string-table-cut.dll", 4, CoffNameSource::PastStringTable, ""},
        {"symbols-string-table-size-huge.dll", 4, CoffNameSource::StringTable,
         "a_symbol_name_of_41_bytes_in_string_table"},
    };
    for (const Row& row : rows) {
        CoffSymbols read = SymbolsOf(SymbolCase(row.file));
        ASSERT_GT(read.symbols.size(), row.symbol) << row.file;
        EXPECT_EQ(read.symbols[row.symbol].nameSource, row.source) << row.file;
        EXPECT_EQ(read.symbols[row.symbol].name, row.name) << row.file;
        EXPECT_EQ(read.end, WalkEnd::Complete) << row.file;
    }
    // Record 1, the first .file's auxiliary record, is rewritten as four zero bytes followed by
    // offset 4, the long-name form, so its file name is the string table's only name.
    CoffSymbols fileName = SymbolsOf(SymbolCase("symbols-file-name-in-string-table.dll"));
    ASSERT_FALSE(fileName.symbols.empty());
    EXPECT_EQ(fileName.symbols[0].fileNameSource, CoffNameSource::StringTable);
    EXPECT_EQ(fileName.symbols[0].fileNameOffset, 4u);
    EXPECT_EQ(fileName.symbols[0].fileName, "a_symbol_name_of_41_bytes_in_string_table");
    // The same image without its last byte, so the file name now lacks its NUL.
    CoffSymbols fileNameCut = SymbolsOf(SymbolCase("symbols-file-name-without-nul.dll"));
    ASSERT_FALSE(fileNameCut.symbols.empty());
    EXPECT_EQ(fileNameCut.symbols[0].fileNameSource, CoffNameSource::NoTerminator);
    // Byte 17 of record 12 is _weak's NumberOfAuxSymbols, set to 255. The symbol is kept with no
    // auxiliary records and the overrun flag set, and the walk still ends Complete.
    CoffSymbols auxPast = SymbolsOf(SymbolCase("symbols-aux-past-table.dll"));
    ASSERT_EQ(auxPast.symbols.size(), 8u);
    EXPECT_TRUE(auxPast.symbols.back().auxPastTable);
    EXPECT_TRUE(auxPast.symbols.back().aux.empty());
    EXPECT_EQ(auxPast.end, WalkEnd::Complete);
}

// The part's text, whole: where the table lies, then a line per symbol and
// one per auxiliary record below it.
TEST(SymbolsPart, TextListsEverySymbolWithItsAuxiliaryRecords) {
    // The string table starts at 0Xa00 plus 13 records of 18 bytes, which is 234 or 0xEA, so
    // 0Xaea. Length prints in decimal, 512 being 0x200. main's raw record shows the four
    // little-endian words, with 0x30 as 30000000, then two NUL bytes of padding up to 18.
    std::string expected = PartHead("COFF SYMBOL TABLE") + CrLf({
        "  Symbol table at file offset 0Xa00, NumberOfSymbols 13 (18-byte records, auxiliary ones included).",
        "",
        "  String table at file offset 0Xaea, 46 bytes.",
        "",
        "  Symbols",
        "",
        "  Index   Value       SectionNumber   Type              StorageClass          Aux  Name",
        Dashes(),
        "  0       0X2         -2 (DEBUG)      0X0               0X67 (FILE)           1    .file",
        "    1     file      crt1.c",
        "  2       0X0         -2 (DEBUG)      0X0               0X67 (FILE)           2    .file",
        "    3     file      a_source_file_24_bytes.c",
        "    4     file      (the file name, continued)",
        "  5       0X0         1               0X0               0X3 (STATIC)          1    .text",
        "    6     section   Length 512, NumberOfRelocations 3, NumberOfLinenumbers 0, CheckSum 0X1234, Number 0, Selection 0X2 (ANY)",
        "  7       0X10        1               0X20 (function)   0X2 (EXTERNAL)        1    main",
        "    8     raw       00000000 30000000 00000000 00000000 0000",
        "  9       0X20        2               0X4 (int)         0X2 (EXTERNAL)        0    a_symbol_name_of_41_bytes_in_string_table",
        "  10      0X10000000  -1 (ABSOLUTE)   0X0               0X2 (EXTERNAL)        0    __abs",
        "  11      0X0         0 (UNDEFINED)   0X20 (function)   0X2 (EXTERNAL)        0    _puts",
        "  12      0X0         0 (UNDEFINED)   0X0               0X69 (WEAK_EXTERNAL)  0    _weak",
        "",
        Equals(),
    });
    // Compared whole, so any change in column widths, labels or wording fails here.
    EXPECT_EQ(ReportOf(SymbolTableImage(), kPartSymbols), expected);
}

// The walk's early ends, each said on a line of its own.
TEST(SymbolsPart, EachEarlyEndIsMarked) {
    // Each row needs only one fragment to appear. Record 8 is main's auxiliary record, where the
    // cut falls. The auxiliary overrun line is indented four spaces, under its symbol.
    const std::pair<const char*, const char*> rows[] = {
        {"symbols-cut-in-record.dll", "  [truncated: the symbol table: the file ends inside it, in record 8]"},
        {"symbols-pointer-past-file.dll", "  [truncated: the symbol table: the file ends inside it, in record 0]"},
        {"symbols-aux-past-table.dll", "    [truncated: NumberOfAuxSymbols runs past the table's last record]"},
        {"symbols-name-outside-string-table.dll", "(offset 0Xffff lies outside the string table)"},
        {"symbols-name-without-nul.dll", "a_symbol_name_of_41_bytes_in_string_table [cut: no NUL before"},
        {"symbols-string-table-cut.dll", "  String table at file offset 0Xaea: the file ends before its size."},
    };
    for (const auto& [file, line] : rows)
        EXPECT_NE(ReportOf(SymbolCase(file), kPartSymbols).find(line), std::string::npos) << file;
    // A count of 0 leaves a present table with no records, and no column heading is written for
    // it.
    std::string empty = ReportOf(SymbolCase("symbols-count-0.dll"), kPartSymbols);
    EXPECT_EQ(empty.find("Index"), std::string::npos);
    // The plain sample has a PointerToSymbolTable of 0 and is reported as having no table.
    std::string absent = ReportOf(BuildSampleImage(), kPartSymbols);
    EXPECT_NE(absent.find("The image has no COFF symbol table: PointerToSymbolTable is 0."), std::string::npos);
}

}  // namespace
}  // namespace tabrix::testing
