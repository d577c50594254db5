// The COFF symbol table: the records PointerToSymbolTable and
// NumberOfSymbols locate in the file (MinGW's linker keeps one, the
// Microsoft linker none), each symbol with its auxiliary records, and the
// string table behind the last record that long names lead into. The
// loader never reads it: it lies in no section, and the walk is bounded by
// NumberOfSymbols, the file's end and a cap alone.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "image/address_space.h"
#include "image/image_file.h"
#include "image/struct_fields.h"

namespace tabrix {

// The records read at most, auxiliary ones included (18 MiB of table).
constexpr uint32_t kMaxCoffSymbolRecords = 1u << 20;
// The string table read at most; names past it are not resolved.
constexpr uint32_t kMaxCoffStringTableSize = 16u << 20;

// The fields of a symbol record and of a section's auxiliary record, as
// winnt.h names them.
std::span<const StructField> CoffSymbolFields();
std::span<const StructField> CoffAuxSectionFields();

// Where a symbol's name came from.
enum class CoffNameSource {
    Short,             // the 8 bytes of Name, up to a NUL
    StringTable,       // the string table at the offset Name gives
    NoTerminator,      // the string table, which ends before a NUL: the name is cut
    PastStringTable,   // the offset lies outside the string table: no name
};

// How an auxiliary record is read: the form the symbol before it calls for.
enum class CoffAuxForm {
    SectionDefinition,  // a STATIC symbol of Type 0 (a section's symbol): its first record
    File,               // a FILE symbol: the records hold the source file's name
    Raw,                // any other: bytes as stored
};

struct CoffAuxRecord {
    uint32_t index;  // in the table, as the records count
    CoffAuxForm form;
    std::array<uint8_t, 18> bytes;
    std::vector<FieldValue> fields;  // SectionDefinition: CoffAuxSectionFields read
};

struct CoffSymbol {
    uint32_t index;  // in the table, as the records count
    IMAGE_SYMBOL record;
    std::string name;  // resolved; empty for PastStringTable
    CoffNameSource nameSource = CoffNameSource::Short;
    uint32_t nameOffset = 0;  // a long name's offset into the string table
    std::vector<CoffAuxRecord> aux;
    // FILE: the auxiliary records' bytes up to the first NUL, or, where
    // the first record starts with 4 zero bytes, the string table's at the
    // offset the next 4 give (fileNameSource says which).
    std::string fileName;
    CoffNameSource fileNameSource = CoffNameSource::Short;
    uint32_t fileNameOffset = 0;
    // NumberOfAuxSymbols runs past NumberOfSymbols: aux holds those before
    // the table's end.
    bool auxPastTable = false;
};

struct CoffSymbolTable {
    bool present = false;   // PointerToSymbolTable is not 0
    uint32_t offset = 0;    // PointerToSymbolTable, a file offset
    uint32_t count = 0;     // NumberOfSymbols: records, auxiliary ones included
    uint64_t stringTableOffset = 0;  // behind the last record
    // The string table's first 4 bytes, its size with themselves; false
    // when the file ends before them.
    bool stringTableSizeRead = false;
    uint32_t stringTableSize = 0;
};

// Where the table and its string table lie, from the file header.
CoffSymbolTable ReadCoffSymbolTable(const CImageFile& image);

// Reads the symbols one at a time, in table order, a chunk of records at a
// time, so a walk that stops early reads no further.
class CoffSymbolReader {
public:
    CoffSymbolReader(const CImageFile& image, const CoffSymbolTable& table,
                     uint32_t maxRecords = kMaxCoffSymbolRecords);
    // The next symbol with its auxiliary records; false when the walk has
    // ended, and End says why: Complete at NumberOfSymbols, FileEnd where
    // the file ends inside a record, Cap at maxRecords.
    bool Next(CoffSymbol& symbol);
    WalkEnd End() const { return m_end; }
    // The records read, auxiliary ones included.
    uint32_t RecordsRead() const { return m_next; }

private:
    bool ReadRecord(uint32_t index, uint8_t (&bytes)[IMAGE_SIZEOF_SYMBOL]);
    void ResolveName(CoffSymbol& symbol);
    // The string at offset into the string table, and where it came from.
    CoffNameSource StringAt(uint32_t offset, std::string& text) const;
    void ReadAux(CoffSymbol& symbol);

    const CImageFile& m_image;
    CoffSymbolTable m_table;
    uint32_t m_last;  // the records the walk may read: NumberOfSymbols, or the cap
    uint32_t m_next = 0;
    WalkEnd m_end = WalkEnd::Complete;
    std::vector<uint8_t> m_chunk;
    uint32_t m_chunkFirst = 0;
    uint32_t m_chunkRecords = 0;
    std::vector<char> m_strings;  // the string table as far as read
};

// The whole table at once, for a caller that wants every symbol.
struct CoffSymbols {
    CoffSymbolTable table;
    std::vector<CoffSymbol> symbols;
    WalkEnd end = WalkEnd::Complete;
};
CoffSymbols ReadCoffSymbols(const CImageFile& image, uint32_t maxRecords = kMaxCoffSymbolRecords);

}  // namespace tabrix
