// COFF SYMBOL TABLE part: where the table and its string table lie, then
// one line per symbol (its index, Value, SectionNumber, Type, StorageClass,
// NumberOfAuxSymbols and resolved name), each auxiliary record on a line
// of its own below it: a section's definition and a source file's name
// decoded, any other record's bytes as stored.
#include <string>

#include "image/coff_symbols.h"
#include "report/loader_remarks.h"
#include "report/part_printer.h"
#include "report/part_scopes.h"
#include "report/text/text_columns.h"

namespace tabrix {

namespace {

// SectionNumber's special values, keyed by the 16 bits as stored; a
// positive number is a section's, counted from 1. The remark is the
// table's word for it.
constexpr NamedValue kSpecialSections[] = {
    {0x0000, "IMAGE_SYM_UNDEFINED", "UNDEFINED"},
    {0xFFFF, "IMAGE_SYM_ABSOLUTE", "ABSOLUTE"},
    {0xFFFE, "IMAGE_SYM_DEBUG", "DEBUG"},
};

// Keyed by the StorageClass byte. The text line shows each entry's remark word, and JSON shows its
// constant name.
constexpr NamedValue kStorageClasses[] = {
    {0xFF, "IMAGE_SYM_CLASS_END_OF_FUNCTION", "END_OF_FUNCTION"},
    {0, "IMAGE_SYM_CLASS_NULL", "NULL"},
    {1, "IMAGE_SYM_CLASS_AUTOMATIC", "AUTOMATIC"},
    {2, "IMAGE_SYM_CLASS_EXTERNAL", "EXTERNAL"},
    {3, "IMAGE_SYM_CLASS_STATIC", "STATIC"},
    {4, "IMAGE_SYM_CLASS_REGISTER", "REGISTER"},
    {5, "IMAGE_SYM_CLASS_EXTERNAL_DEF", "EXTERNAL_DEF"},
    {6, "IMAGE_SYM_CLASS_LABEL", "LABEL"},
    {7, "IMAGE_SYM_CLASS_UNDEFINED_LABEL", "UNDEFINED_LABEL"},
    {8, "IMAGE_SYM_CLASS_MEMBER_OF_STRUCT", "MEMBER_OF_STRUCT"},
    {9, "IMAGE_SYM_CLASS_ARGUMENT", "ARGUMENT"},
    {10, "IMAGE_SYM_CLASS_STRUCT_TAG", "STRUCT_TAG"},
    {11, "IMAGE_SYM_CLASS_MEMBER_OF_UNION", "MEMBER_OF_UNION"},
    {12, "IMAGE_SYM_CLASS_UNION_TAG", "UNION_TAG"},
    {13, "IMAGE_SYM_CLASS_TYPE_DEFINITION", "TYPE_DEFINITION"},
    {14, "IMAGE_SYM_CLASS_UNDEFINED_STATIC", "UNDEFINED_STATIC"},
    {15, "IMAGE_SYM_CLASS_ENUM_TAG", "ENUM_TAG"},
    {16, "IMAGE_SYM_CLASS_MEMBER_OF_ENUM", "MEMBER_OF_ENUM"},
    {17, "IMAGE_SYM_CLASS_REGISTER_PARAM", "REGISTER_PARAM"},
    {18, "IMAGE_SYM_CLASS_BIT_FIELD", "BIT_FIELD"},
    {68, "IMAGE_SYM_CLASS_FAR_EXTERNAL", "FAR_EXTERNAL"},
    {100, "IMAGE_SYM_CLASS_BLOCK", "BLOCK"},
    {101, "IMAGE_SYM_CLASS_FUNCTION", "FUNCTION"},
    {102, "IMAGE_SYM_CLASS_END_OF_STRUCT", "END_OF_STRUCT"},
    {103, "IMAGE_SYM_CLASS_FILE", "FILE"},
    {104, "IMAGE_SYM_CLASS_SECTION", "SECTION"},
    {105, "IMAGE_SYM_CLASS_WEAK_EXTERNAL", "WEAK_EXTERNAL"},
    {107, "IMAGE_SYM_CLASS_CLR_TOKEN", "CLR_TOKEN"},
};

// Keyed by the base-type bits of Type (N_BTMASK). NULL's empty remark means a symbol with no base
// type adds no word.
constexpr NamedValue kBaseTypes[] = {
    {0, "IMAGE_SYM_TYPE_NULL", ""},       {1, "IMAGE_SYM_TYPE_VOID", "void"},
    {2, "IMAGE_SYM_TYPE_CHAR", "char"},   {3, "IMAGE_SYM_TYPE_SHORT", "short"},
    {4, "IMAGE_SYM_TYPE_INT", "int"},     {5, "IMAGE_SYM_TYPE_LONG", "long"},
    {6, "IMAGE_SYM_TYPE_FLOAT", "float"}, {7, "IMAGE_SYM_TYPE_DOUBLE", "double"},
    {8, "IMAGE_SYM_TYPE_STRUCT", "struct"}, {9, "IMAGE_SYM_TYPE_UNION", "union"},
    {10, "IMAGE_SYM_TYPE_ENUM", "enum"},  {11, "IMAGE_SYM_TYPE_MOE", "enum member"},
    {12, "IMAGE_SYM_TYPE_BYTE", "byte"},  {13, "IMAGE_SYM_TYPE_WORD", "word"},
    {14, "IMAGE_SYM_TYPE_UINT", "uint"},  {15, "IMAGE_SYM_TYPE_DWORD", "dword"},
};

// Keyed by Type's complex-type bits, which are masked by N_TMASK and shifted down by N_BTSHFT.
// NULL adds no word.
constexpr NamedValue kComplexTypes[] = {
    {0, "IMAGE_SYM_DTYPE_NULL", ""},
    {1, "IMAGE_SYM_DTYPE_POINTER", "pointer"},
    {2, "IMAGE_SYM_DTYPE_FUNCTION", "function"},
    {3, "IMAGE_SYM_DTYPE_ARRAY", "array"},
};

// Names the Selection field of a section-definition aux record. Values outside 1–7 get no word in
// the text and no constant in JSON's enum.
constexpr NamedValue kComdatSelections[] = {
    {1, "IMAGE_COMDAT_SELECT_NODUPLICATES", "NODUPLICATES"},
    {2, "IMAGE_COMDAT_SELECT_ANY", "ANY"},
    {3, "IMAGE_COMDAT_SELECT_SAME_SIZE", "SAME_SIZE"},
    {4, "IMAGE_COMDAT_SELECT_EXACT_MATCH", "EXACT_MATCH"},
    {5, "IMAGE_COMDAT_SELECT_ASSOCIATIVE", "ASSOCIATIVE"},
    {6, "IMAGE_COMDAT_SELECT_LARGEST", "LARGEST"},
    {7, "IMAGE_COMDAT_SELECT_NEWEST", "NEWEST"},
};

// One line per symbol; the text's heading names the format's fields.
constexpr Column kSymbolColumns[] = {
    {"index", "Index", 8},
    {"Value", "Value", 12},
    {"SectionNumber", "SectionNumber", 16},
    {"Type", "Type", 18},
    {"StorageClass", "StorageClass", 22},
    {"NumberOfAuxSymbols", "Aux", 5},
    {"Name", "Name", 0},
};
// An auxiliary record's line, below its symbol's.
constexpr Column kAuxColumns[] = {
    {"index", "", 8},
    {"form", "", 10},
    {"", "", 0},
};

// Returns the first remark word for the value, or an empty view when the value is not in the
// table. Callers treat empty as "no word", not as an error.
std::string_view Word(NamedValueTable table, uint64_t value) {
    const NamedValue* entry = FindNamedValue(table, value);
    return entry ? entry->remark.First() : std::string_view();
}
// Like Word, but returns the constant's name for JSON, again empty when the value is not listed.
std::string_view ConstantName(NamedValueTable table, uint64_t value) {
    const NamedValue* entry = FindNamedValue(table, value);
    return entry ? entry->name : std::string_view();
}

// "function", "pointer to int", "int", or "" for a symbol of no type.
std::string TypeWords(uint16_t type) {
    // Worked examples: Type 0x24 gives complex 2, "function", and base 4, "int", so the result is
    // "function returning int". 0x34 gives "array of int", and 0x20 gives just "function". Any bit
    // above both masks appends "more types"; 0x0100 alone gives "more types".
    std::string_view complex = Word(kComplexTypes, (type & N_TMASK) >> N_BTSHFT);
    std::string_view base = Word(kBaseTypes, type & N_BTMASK);
    std::string words(complex);
    if (!complex.empty() && !base.empty()) words += complex == "function" ? " returning " : " of ";
    words += base;
    if ((type & ~uint16_t{N_BTMASK | N_TMASK}) != 0) words += words.empty() ? "more types" : ", more types";
    return words;
}

// The offset is the name's position in the string table, shown in hex.
std::string Nowhere(uint32_t offset) { return "offset " + HexNumber(offset) + " lies outside the string table"; }

// A name as the text shows it: as read, or why there is none, or marked
// where it is cut.
std::string ShownName(CoffNameSource source, const std::string& name, uint32_t offset) {
    // A name past the string table has no text, so the reason is shown in parentheses in its
    // place. A name with no terminator keeps what was read and gets a cut marker. Every other
    // source shows the name as read.
    switch (source) {
        case CoffNameSource::PastStringTable: {
            std::string text = Nowhere(offset);
            text.insert(text.begin(), '(');
            text += ')';
            return text;
        }
        case CoffNameSource::NoTerminator: return name + " [cut: no NUL before the string table's end]";
        default: return name;
    }
}

// A name in JSON: key, or key_nowhere where it leads nowhere; a long
// name's offset, and a cut name marked.
void NameFields(PartPrinter& json, std::string_view key, CoffNameSource source, const std::string& name,
                uint32_t offset) {
    // key is a string_view, so it is copied into a string that the suffixes can be appended to.
    std::string field(key);
    if (source == CoffNameSource::PastStringTable)
        json.Text(field + "_nowhere", Nowhere(offset));
    else
        json.ImageText(key, name);
    // A short name is stored in the record itself, so it has no string-table offset to report.
    if (source == CoffNameSource::Short) return;
    json.Hex(field + "_offset", offset);
    if (source == CoffNameSource::NoTerminator) json.Bool(field + "_cut", true);
}

// Writes the symbol twice with different cells. The text row uses remark words and the decoded
// type phrase. The JSON row uses constant names and the raw Type, followed by separate base_type
// and complex_type enums.
void PrintSymbolLine(PartPrinter& printer, const CoffSymbol& symbol) {
    const IMAGE_SYMBOL& record = symbol.record;
    // The signed SectionNumber is reinterpreted as 16 bits so negative special values match the
    // table's keys: -1 becomes 0xFFFF (ABSOLUTE) and -2 becomes 0xFFFE (DEBUG). The cell itself
    // still prints the signed value.
    uint16_t section = static_cast<uint16_t>(record.SectionNumber);
    std::string type = TypeWords(record.Type);
    std::string shownName = ShownName(symbol.nameSource, symbol.name, symbol.nameOffset);
    const Cell text[] = {
        Cell::Number(symbol.index),
        Cell::Hex(record.Value),
        Cell::Signed(record.SectionNumber, Word(kSpecialSections, section)),
        Cell::NamedHex(record.Type, type),
        Cell::NamedHex(record.StorageClass, Word(kStorageClasses, record.StorageClass)),
        Cell::Number(record.NumberOfAuxSymbols),
        Cell::ImageText(shownName),
    };
    printer.Only(View::Text).Cells(kSymbolColumns, text);

    PartPrinter& json = printer.Only(View::Json);
    // Name is left out of these cells. NameFields writes it below, where it may instead become
    // Name_nowhere or gain Name_offset and Name_cut.
    const Cell fields[] = {
        Cell::Number(symbol.index),
        Cell::Hex(record.Value),
        Cell::Signed(record.SectionNumber, ConstantName(kSpecialSections, section)),
        Cell::Hex(record.Type),
        Cell::NamedHex(record.StorageClass, ConstantName(kStorageClasses, record.StorageClass)),
        Cell::Number(record.NumberOfAuxSymbols),
    };
    json.Cells(kSymbolColumns, fields);
    NameFields(json, "Name", symbol.nameSource, symbol.name, symbol.nameOffset);
    json.Enum("base_type", record.Type & N_BTMASK, kBaseTypes);
    json.Enum("complex_type", (record.Type & N_TMASK) >> N_BTSHFT, kComplexTypes);
    // file_name is written only for a FILE-class symbol with at least one aux record, since the
    // file name is read from those records.
    if (record.StorageClass == IMAGE_SYM_CLASS_FILE && !symbol.aux.empty())
        NameFields(json, "file_name", symbol.fileNameSource, symbol.fileName, symbol.fileNameOffset);
}

// Joins the fields as "name value" pairs separated by commas, skipping bReserved and HighNumber.
// Count fields are written in decimal and all others in hex. A known Selection also gets its word,
// so a value of 2 adds " (ANY)".
std::string SectionDefinitionText(const CoffAuxRecord& aux) {
    std::string text;
    for (const FieldValue& field : aux.fields) {
        std::string_view name = field.field->name;
        if (name == "bReserved" || name == "HighNumber") continue;
        if (!text.empty()) text += ", ";
        text += name;
        text += ' ';
        text += field.field->kind == FieldKind::Count ? std::to_string(field.value) : HexNumber(field.value);
        if (name == "Selection" && FindNamedValue(kComdatSelections, field.value))
            (text += " (").append(Word(kComdatSelections, field.value)) += ')';
    }
    return text;
}

// Writes lowercase hex with a space before every fourth byte after the first. For example, bytes
// 01 02 03 04 05 06 give "01020304 0506".
std::string RawText(const CoffAuxRecord& aux) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < aux.bytes.size(); ++i) {
        if (i != 0 && i % 4 == 0) text += ' ';
        text += kDigits[aux.bytes[i] >> 4];
        text += kDigits[aux.bytes[i] & 0xF];
    }
    return text;
}

// One item per aux record. The text line holds its index, form and decoded text. JSON holds index
// and form, then the raw bytes for a raw record and any decoded fields.
void PrintAuxRecord(PartPrinter& printer, const CoffSymbol& symbol, const CoffAuxRecord& aux) {
    ItemScope item(printer, {});
    std::string_view form = aux.form == CoffAuxForm::SectionDefinition ? "section_definition"
                            : aux.form == CoffAuxForm::File            ? "file"
                                                                       : "raw";
    // A file name spans all of a FILE symbol's aux records. The first record therefore shows the
    // whole resolved name, and each later one shows a placeholder. The address comparison finds
    // the first record, which works because PrintSymbol passes references into symbol.aux.
    std::string text = aux.form == CoffAuxForm::SectionDefinition ? SectionDefinitionText(aux)
                       : aux.form == CoffAuxForm::Raw             ? RawText(aux)
                       : &aux == &symbol.aux.front() ? ShownName(symbol.fileNameSource, symbol.fileName, symbol.fileNameOffset)
                                                                  : "(the file name, continued)";
    // The text column shortens "section_definition" to "section". Only a file record's text is
    // printed as text taken from the image.
    const Cell line[] = {Cell::Number(aux.index), Cell::Text(form == "section_definition" ? "section" : form),
                         aux.form == CoffAuxForm::File ? Cell::ImageText(text) : Cell::Text(text)};
    printer.Only(View::Text).Cells(kAuxColumns, line);

    PartPrinter& json = printer.Only(View::Json);
    json.Number("index", aux.index);
    json.Text("form", form);
    // Bytes are written only for raw records. The decoded fields follow for whatever form carries
    // them, and the file name stays on the symbol line as file_name.
    if (aux.form == CoffAuxForm::Raw) json.Bytes("bytes", aux.bytes);
    for (const FieldValue& field : aux.fields) {
        if (field.field->name == "Selection")
            json.Enum("Selection", field.value, kComdatSelections);
        else if (field.field->kind == FieldKind::Count)
            json.Number(field.field->name, field.value);
        else
            json.Hex(field.field->name, field.value);
    }
}

// The aux list is opened only when records exist. A count that runs past the table is reported
// after whatever records could be read.
void PrintSymbol(PartPrinter& printer, const CoffSymbol& symbol) {
    ItemScope item(printer, {});
    PrintSymbolLine(printer, symbol);
    if (!symbol.aux.empty()) {
        ListScope list(printer, "aux", {});
        for (const CoffAuxRecord& aux : symbol.aux) PrintAuxRecord(printer, symbol, aux);
    }
    if (symbol.auxPastTable) printer.Truncated("NumberOfAuxSymbols runs past the table's last record");
}

// If the file ends before the string table's size can be read, the note gives only the table's
// offset and that reason.
std::string StringTableNote(const CoffSymbolTable& table) {
    std::string where = "String table at file offset " + HexNumber(table.stringTableOffset);
    if (!table.stringTableSizeRead) return where + ": the file ends before its size.";
    return where + ", " + std::to_string(table.stringTableSize) + " bytes.";
}

}  // namespace

// Prints where the symbol and string tables lie, then one row per symbol from the reader until
// room or records run out, and finally why the walk stopped if it did not complete.
void PrintSymbolsPart(PartPrinter& printer, CImageFile& image) {
    CoffSymbolTable table = ReadCoffSymbolTable(image);
    printer.Present(table.present);
    if (!table.present) {
        printer.Note("The image has no COFF symbol table: PointerToSymbolTable is 0.");
        return;
    }
    printer.Note("Symbol table at file offset " + HexNumber(table.offset) + ", NumberOfSymbols " +
                 std::to_string(table.count) + " (18-byte records, auxiliary ones included).");
    printer.Note(StringTableNote(table));
    // An empty table stops here, after both notes and before any reader or table is created.
    if (table.count == 0) return;
    CoffSymbolReader reader(image, table);
    {
        TableScope rows(printer, "", "Symbols", kSymbolColumns);
        CoffSymbol symbol;
        while (printer.RoomForEntry() && reader.Next(symbol)) PrintSymbol(printer, symbol);
    }
    if (reader.End() == WalkEnd::Complete) return;
    std::string why = WalkEndReason(reader.End(), "the symbol table", kMaxCoffSymbolRecords);
    // On a file end, the number of records read so far is added to the reason.
    if (reader.End() == WalkEnd::FileEnd) why += ", in record " + std::to_string(reader.RecordsRead());
    printer.Truncated(why);
}

}  // namespace tabrix
