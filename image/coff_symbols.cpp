/*
 * Reads the COFF symbol table that the file header points at. ReadCoffSymbolTable takes its place,
 * record count and string table size, and CoffSymbolReader walks the 18-byte records in order,
 * each primary symbol together with the auxiliary records it claims. Records are fetched in chunks
 * of up to 1024, and the string table is loaded once, so names resolve without further reads. The
 * reader's stop reason is sticky.
 */
#include "image/coff_symbols.h"

#include <algorithm>
#include <cstring>

#include "image/pe_structs.h"
#include "image/section_info.h"

namespace tabrix {

namespace {
constexpr FieldKind kCount = FieldKind::Count;

constexpr StructField kSymbolFields[] = {
    {"Name", 8, FieldKind::Text}, {"Value", 4},        {"SectionNumber", 2, FieldKind::Signed},
    {"Type", 2},                  {"StorageClass", 1}, {"NumberOfAuxSymbols", 1, kCount},
};
// Number is a section's number from 1 (the section an ASSOCIATIVE COMDAT
// goes with): decimal, as SectionNumber is.
constexpr StructField kAuxSectionFields[] = {
    {"Length", 4, kCount}, {"NumberOfRelocations", 2, kCount}, {"NumberOfLinenumbers", 2, kCount},
    {"CheckSum", 4},       {"Number", 2, kCount},              {"Selection", 1},
    {"bReserved", 1},      {"HighNumber", 2},
};
// Both tables must add up to 18 bytes; a wrong width before StorageClass or Selection moves that
// field off the structure's offset and fails here at compile time.
static_assert(StructSize(kSymbolFields) == sizeof(IMAGE_SYMBOL));
static_assert(StructSize(kAuxSectionFields) == sizeof(IMAGE_AUX_SYMBOL_SECTION));
static_assert(FieldOffset(kSymbolFields, "StorageClass") == offsetof(IMAGE_SYMBOL, StorageClass));
static_assert(FieldOffset(kAuxSectionFields, "Selection") == offsetof(IMAGE_AUX_SYMBOL_SECTION, Selection));

constexpr uint32_t kChunkRecords = 1024;
constexpr uint32_t kStringTableSizeField = 4;  // the dword that counts itself

// position counts one symbol's auxiliary records from 0. Every record of a FILE symbol takes the
// File form; a STATIC symbol of Type 0 has only its first record read as a section definition; any
// other record stays raw.
CoffAuxForm AuxFormOf(const IMAGE_SYMBOL& record, size_t position) {
    if (record.StorageClass == IMAGE_SYM_CLASS_FILE) return CoffAuxForm::File;
    // A section's symbol: STATIC, of no type; its first record defines it.
    if (record.StorageClass == IMAGE_SYM_CLASS_STATIC && record.Type == 0 && position == 0)
        return CoffAuxForm::SectionDefinition;
    return CoffAuxForm::Raw;
}
}  // namespace

std::span<const StructField> CoffSymbolFields() { return kSymbolFields; }
std::span<const StructField> CoffAuxSectionFields() { return kAuxSectionFields; }

CoffSymbolTable ReadCoffSymbolTable(const CImageFile& image) {
    CoffSymbolTable table;
    table.offset = image.m_fileHeader.PointerToSymbolTable;
    table.count = image.m_fileHeader.NumberOfSymbols;
    // An offset of 0 means no table even when NumberOfSymbols is not 0. A size field that cannot
    // be read leaves stringTableSizeRead false.
    table.present = table.offset != 0;
    if (!table.present) return table;
    table.stringTableOffset = StringTableOffset(image.m_fileHeader);
    uint32_t size = 0;
    table.stringTableSizeRead = image.ReadAt(table.stringTableOffset, &size, sizeof size) == sizeof size;
    if (table.stringTableSizeRead) table.stringTableSize = size;
    return table;
}

CoffSymbolReader::CoffSymbolReader(const CImageFile& image, const CoffSymbolTable& table, uint32_t maxRecords)
    : m_image(image), m_table(table), m_last(std::min(table.count, maxRecords)) {
    if (!table.present) m_last = 0;
    if (table.stringTableSizeRead && table.stringTableSize > kStringTableSizeField) {
        // Bounded by the file's end and the cap; the size field stays in,
        // so an offset indexes the bytes directly.
        m_strings.resize(std::min(table.stringTableSize, kMaxCoffStringTableSize));
        uint32_t got = image.ReadAt(table.stringTableOffset, m_strings.data(), static_cast<uint32_t>(m_strings.size()));
        m_strings.resize(got);
    }
}

bool CoffSymbolReader::ReadRecord(uint32_t index, uint8_t (&bytes)[IMAGE_SIZEOF_SYMBOL]) {
    if (index < m_chunkFirst || index >= m_chunkFirst + m_chunkRecords) {
        // Callers pass only an index below m_last, so at least one record is asked for. Example:
        // index 1500 with m_last 2000 reads 500 records, starting 27000 bytes past the table's
        // start.
        uint32_t records = std::min(kChunkRecords, m_last - index);
        m_chunk.resize(size_t{records} * IMAGE_SIZEOF_SYMBOL);
        uint64_t at = m_table.offset + uint64_t{index} * IMAGE_SIZEOF_SYMBOL;
        uint32_t got = m_image.ReadAt(at, m_chunk.data(), static_cast<uint32_t>(m_chunk.size()));
        m_chunkFirst = index;
        // A partial record at the file's end is dropped. When the file ends mid-chunk, a later
        // index past the records held reloads from that index, gets none, and ends the walk with
        // FileEnd.
        m_chunkRecords = got / IMAGE_SIZEOF_SYMBOL;
        if (m_chunkRecords == 0) {
            m_end = WalkEnd::FileEnd;
            return false;
        }
    }
    std::memcpy(bytes, m_chunk.data() + size_t{index - m_chunkFirst} * IMAGE_SIZEOF_SYMBOL, IMAGE_SIZEOF_SYMBOL);
    return true;
}

void CoffSymbolReader::ResolveName(CoffSymbol& symbol) {
    const uint8_t* name = symbol.record.Name;
    uint32_t zeroes = 0;
    std::memcpy(&zeroes, name, sizeof zeroes);
    // Nonzero first four bytes mean the name is inline: up to 8 bytes, with no NUL required.
    // Otherwise bytes 4 to 7 hold its offset into the string table.
    if (zeroes != 0) {
        const char* text = reinterpret_cast<const char*>(name);
        symbol.name.assign(text, strnlen(text, sizeof symbol.record.Name));
        symbol.nameSource = CoffNameSource::Short;
        return;
    }
    std::memcpy(&symbol.nameOffset, name + sizeof zeroes, sizeof symbol.nameOffset);
    symbol.nameSource = StringAt(symbol.nameOffset, symbol.name);
}

CoffNameSource CoffSymbolReader::StringAt(uint32_t offset, std::string& text) const {
    // Offsets 0 to 3 fall in the size field, and offsets at or past the declared size or the bytes
    // loaded are refused; a string without a NUL is returned up to the loaded end as NoTerminator.
    if (offset < kStringTableSizeField || offset >= m_table.stringTableSize || offset >= m_strings.size())
        return CoffNameSource::PastStringTable;
    const char* start = m_strings.data() + offset;
    size_t left = m_strings.size() - offset;
    const void* end = std::memchr(start, 0, left);
    size_t length = end ? static_cast<size_t>(static_cast<const char*>(end) - start) : left;
    text.assign(start, length);
    return end ? CoffNameSource::StringTable : CoffNameSource::NoTerminator;
}

void CoffSymbolReader::ReadAux(CoffSymbol& symbol) {
    uint32_t wanted = symbol.record.NumberOfAuxSymbols;
    // Records past NumberOfSymbols are not the table's.
    if (wanted > m_table.count - m_next) {
        symbol.auxPastTable = true;
        wanted = m_table.count - m_next;
    }
    for (uint32_t i = 0; i < wanted; ++i) {
        // When the record cap cuts off auxiliary records, the walk ends with Cap, but the symbol
        // is still returned with the records read so far.
        if (m_next == m_last) {
            m_end = WalkEnd::Cap;
            break;
        }
        uint8_t bytes[IMAGE_SIZEOF_SYMBOL];
        if (!ReadRecord(m_next, bytes)) break;
        CoffAuxRecord aux{m_next++, AuxFormOf(symbol.record, i), {}, {}};
        std::memcpy(aux.bytes.data(), bytes, sizeof bytes);
        if (aux.form == CoffAuxForm::SectionDefinition) aux.fields = ReadFields(kAuxSectionFields, bytes, sizeof bytes);
        symbol.aux.push_back(std::move(aux));
    }
    if (symbol.record.StorageClass != IMAGE_SYM_CLASS_FILE || symbol.aux.empty()) return;
    // GNU ld writes a name too long for the records as a long name is
    // written: 4 zero bytes, then its offset into the string table.
    uint32_t zeroes = 0, offset = 0;
    std::memcpy(&zeroes, symbol.aux.front().bytes.data(), sizeof zeroes);
    std::memcpy(&offset, symbol.aux.front().bytes.data() + sizeof zeroes, sizeof offset);
    if (zeroes == 0 && offset != 0) {
        symbol.fileNameOffset = offset;
        symbol.fileNameSource = StringAt(offset, symbol.fileName);
        return;
    }
    // An inline file name runs across the records: each full 18-byte record continues into the
    // next, and the first NUL ends the name, so a 20-character name fills one record and two bytes
    // of the next.
    for (const CoffAuxRecord& aux : symbol.aux) {
        const char* text = reinterpret_cast<const char*>(aux.bytes.data());
        size_t length = strnlen(text, aux.bytes.size());
        symbol.fileName.append(text, length);
        if (length < aux.bytes.size()) break;
    }
}

bool CoffSymbolReader::Next(CoffSymbol& symbol) {
    if (m_end != WalkEnd::Complete) return false;
    if (m_next == m_last) {
        // Reaching m_last ends the walk as complete only when m_last equals NumberOfSymbols; a
        // lower cap reports Cap.
        if (m_last < m_table.count) m_end = WalkEnd::Cap;
        return false;
    }
    uint8_t bytes[IMAGE_SIZEOF_SYMBOL];
    if (!ReadRecord(m_next, bytes)) return false;
    symbol = CoffSymbol{};
    symbol.index = m_next++;
    std::memcpy(&symbol.record, bytes, sizeof bytes);
    ResolveName(symbol);
    // ReadAux uses up the auxiliary records that follow the symbol, so the next call starts at the
    // next primary symbol.
    ReadAux(symbol);
    return true;
}

CoffSymbols ReadCoffSymbols(const CImageFile& image, uint32_t maxRecords) {
    CoffSymbols result;
    result.table = ReadCoffSymbolTable(image);
    CoffSymbolReader reader(image, result.table, maxRecords);
    CoffSymbol symbol;
    while (reader.Next(symbol)) result.symbols.push_back(std::move(symbol));
    result.end = reader.End();
    return result;
}

}  // namespace tabrix
