#include "tests/symbol_images.h"

#include <cstring>
#include <string>

namespace tabrix::testing {

namespace {

constexpr uint8_t kClassExternal = 2;
constexpr uint8_t kClassStatic = 3;
constexpr uint8_t kClassFile = 103;
constexpr uint8_t kClassWeakExternal = 105;
constexpr uint16_t kTypeFunction = 0x20;
constexpr uint16_t kTypeInt = 0x4;

// The string table: its size (counting itself), then the names.
const char kLongName[] = "a_symbol_name_of_41_bytes_in_string_table";
const char kLongFileName[] = "a_source_file_24_bytes.c";  // two aux records

void AppendRecord(Bytes& out, const IMAGE_SYMBOL& symbol) {
    Bytes bytes = AsBytes(symbol);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

IMAGE_SYMBOL Symbol(const char* shortName, uint32_t value, int16_t section, uint16_t type, uint8_t storageClass,
                    uint8_t aux) {
    IMAGE_SYMBOL symbol{};
    std::memcpy(symbol.Name, shortName, strnlen(shortName, sizeof symbol.Name));
    symbol.Value = value;
    symbol.SectionNumber = section;
    symbol.Type = type;
    symbol.StorageClass = storageClass;
    symbol.NumberOfAuxSymbols = aux;
    return symbol;
}

// An auxiliary record of up to 18 bytes, padded with NUL.
void AppendAux(Bytes& out, const void* bytes, size_t size) {
    Bytes record(IMAGE_SIZEOF_SYMBOL, 0);
    std::memcpy(record.data(), bytes, size);
    out.insert(out.end(), record.begin(), record.end());
}

// The offset of record index's field at offset within it.
size_t RecordField(const Bytes& image, uint32_t index, size_t offset) {
    return SymbolTableOffset(image) + IMAGE_SIZEOF_SYMBOL * index + offset;
}

}  // namespace

Bytes SymbolTableImage(ImageLayout layout) {
    PeBuilder builder = SampleBuilder(layout);
    builder.fileHeader.PointerToSymbolTable = static_cast<uint32_t>(builder.Build().size());
    builder.fileHeader.NumberOfSymbols = kSampleSymbolRecords;
    Bytes image = builder.Build();

    AppendRecord(image, Symbol(".file", 2, IMAGE_SYM_DEBUG, 0, kClassFile, 1));
    AppendAux(image, "crt1.c", 6);
    AppendRecord(image, Symbol(".file", 0, IMAGE_SYM_DEBUG, 0, kClassFile, 2));
    AppendAux(image, kLongFileName, 18);
    AppendAux(image, kLongFileName + 18, sizeof kLongFileName - 1 - 18);
    AppendRecord(image, Symbol(".text", 0, 1, 0, kClassStatic, 1));
    IMAGE_AUX_SYMBOL_SECTION section{};
    section.Length = 0x200;
    section.NumberOfRelocations = 3;
    section.CheckSum = 0x1234;
    section.Selection = 2;
    AppendAux(image, &section, sizeof section);
    AppendRecord(image, Symbol("main", 0x10, 1, kTypeFunction, kClassExternal, 1));
    const uint32_t function[] = {0, 0x30, 0, 0};  // TagIndex, TotalSize, PointerToLinenumber, next
    AppendAux(image, function, sizeof function);
    IMAGE_SYMBOL named = Symbol("", 0x20, 2, kTypeInt, kClassExternal, 0);
    const uint32_t longName[2] = {0, 4};  // zeroes, then the offset of the table's first name
    std::memcpy(named.Name, longName, sizeof longName);
    AppendRecord(image, named);
    AppendRecord(image, Symbol("__abs", 0x10000000, IMAGE_SYM_ABSOLUTE, 0, kClassExternal, 0));
    AppendRecord(image, Symbol("_puts", 0, IMAGE_SYM_UNDEFINED, kTypeFunction, kClassExternal, 0));
    AppendRecord(image, Symbol("_weak", 0, IMAGE_SYM_UNDEFINED, 0, kClassWeakExternal, 0));

    AppendU32(image, static_cast<uint32_t>(4 + sizeof kLongName));
    for (char c : kLongName) image.push_back(static_cast<uint8_t>(c));  // with its NUL
    return image;
}

size_t SymbolTableOffset(const Bytes& image) { return U32At(image, PeBuilder::kFileHeaderAt + 8); }

size_t SymbolStringTableOffset(const Bytes& image) {
    return SymbolTableOffset(image) + IMAGE_SIZEOF_SYMBOL * U32At(image, PeBuilder::kFileHeaderAt + 12);
}

std::vector<CorpusFile> SymbolTableCases() {
    using enum LoadStep;
    std::vector<CorpusFile> cases;
    const Bytes image = SymbolTableImage();
    const size_t pointerAt = PeBuilder::kFileHeaderAt + 8;
    const size_t countAt = PeBuilder::kFileHeaderAt + 12;

    Bytes cut = image;  // the file ends inside main's auxiliary record
    Truncate(cut, RecordField(image, 8, 5));
    cases.push_back({"symbols-cut-in-record.dll", cut, None});
    Bytes countPastFile = image;  // records read on through the string table to the file's end
    SetU32(countPastFile, countAt, 0xFFFFFFFFu);
    cases.push_back({"symbols-count-past-file.dll", countPastFile, None});
    Bytes pointerPastFile = image;
    SetU32(pointerPastFile, pointerAt, 0xFFFFFFF0u);
    cases.push_back({"symbols-pointer-past-file.dll", pointerPastFile, None});
    Bytes nameOutside = image;  // a long name's offset past the string table's end
    SetU32(nameOutside, RecordField(image, 9, 4), 0xFFFF);
    cases.push_back({"symbols-name-outside-string-table.dll", nameOutside, None});
    Bytes nameInSize = image;  // an offset into the table's size field
    SetU32(nameInSize, RecordField(image, 9, 4), 2);
    cases.push_back({"symbols-name-in-size-field.dll", nameInSize, None});
    Bytes noNul = image;  // the last name loses its NUL and runs to the end of the file
    noNul.pop_back();
    cases.push_back({"symbols-name-without-nul.dll", noNul, None});
    Bytes auxPast = image;  // the last symbol claims 255 records the table does not have
    SetU8(auxPast, RecordField(image, 12, 17), 255);
    cases.push_back({"symbols-aux-past-table.dll", auxPast, None});
    Bytes hugeStrings = image;
    SetU32(hugeStrings, SymbolStringTableOffset(image), 0xFFFFFFFFu);
    cases.push_back({"symbols-string-table-size-huge.dll", hugeStrings, None});
    Bytes noStrings = image;  // the file ends before the string table's size
    Truncate(noStrings, SymbolStringTableOffset(image) + 2);
    cases.push_back({"symbols-string-table-cut.dll", noStrings, None});
    Bytes fileName = image;  // the first .file's name in the string table, as GNU ld writes a long one
    SetU32(fileName, RecordField(image, 1, 0), 0);
    SetU32(fileName, RecordField(image, 1, 4), 4);
    cases.push_back({"symbols-file-name-in-string-table.dll", fileName, None});
    fileName.pop_back();  // and that name without its NUL
    cases.push_back({"symbols-file-name-without-nul.dll", fileName, None});
    Bytes empty = image;  // a table of no records: the string table follows at once
    SetU32(empty, countAt, 0);
    cases.push_back({"symbols-count-0.dll", empty, None});
    return cases;
}

}  // namespace tabrix::testing
