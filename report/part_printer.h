// The printer every report part prints through. A part walks its
// structure once and names each value once: its key (the format's own
// field name, which is the JSON key and, by default, the text's label),
// its value and, where it has one, its remark. The text printer lays the
// values out in the report's fixed columns; the JSON printer writes them
// under their keys. Neither the walks nor the parts know which one they
// are talking to; where the two reports show a structure in different
// ways, a walk feeds each view to the printer that shows it (Only).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "report/named_value.h"
#include "report/part_heading.h"
#include "report/remark_tables.h"

namespace tabrix {

// A column of a table part: the JSON key of its cells, the heading the
// text prints above it and the text's column width (the last column's
// width is ignored). A last column that folds runs lets the text show
// consecutive rows alike in every other column as one line: the column's
// first and last value and how many rows there were. JSON lists each row.
struct Column {
    std::string_view key;
    std::string_view heading;
    int width;
    bool foldRuns = false;
};

// One cell of a table row, in the printer's number styles.
struct Cell {
    enum class Kind { Hex, Number, Signed, Text, ImageText, Converted, Absent };
    Kind kind = Kind::Absent;
    uint64_t number = 0;
    std::string_view text = {};
    std::string_view original = {};  // Converted: the bytes as stored, when replaced

    static Cell Hex(uint64_t v) { return {Kind::Hex, v, {}}; }
    // A number with the name of its constant, as Enum gives it: the text
    // shows "0X10 (RT_VERSION)", JSON key: 16 and key_name: "RT_VERSION".
    static Cell NamedHex(uint64_t v, std::string_view name) { return {Kind::Hex, v, name}; }
    static Cell Number(uint64_t v) { return {Kind::Number, v, {}}; }
    // A signed decimal number, with the name of its constant where it has
    // one: the text shows "-2 (DEBUG)", JSON key: -2 and key_name.
    static Cell Signed(int64_t v, std::string_view name = {}) { return {Kind::Signed, static_cast<uint64_t>(v), name}; }
    // A text of the program's own (UTF-8).
    static Cell Text(std::string_view t) { return {Kind::Text, 0, t}; }
    // Bytes taken from the image, shown as they stand (escaped on a
    // terminal); in JSON replaced where they are not UTF-8.
    static Cell ImageText(std::string_view t) { return {Kind::ImageText, 0, t}; }
    // A text converted from the image's encoding, as ConvertedText takes it.
    static Cell Converted(std::string_view t, std::string_view o) { return {Kind::Converted, 0, t, o}; }
    // Nothing: the text column stays blank and JSON leaves the key out.
    static Cell Absent() { return {}; }
};

// The two reports' views of one structure, where they really differ: the
// export table's text rows pair the i-th function with the i-th name, while
// JSON lists the functions and the names apart, as the format defines them;
// the text labels the data directories in its own words, JSON by the
// format's names.
enum class View { Text, Json };

// Every hook but the three first has a default that shows nothing: a
// printer overrides what it shows, and ignores the rest. Parts, groups,
// lists, items and tables open and close through the scopes below.
class PartPrinter {
public:
    virtual ~PartPrinter() = default;

    // This printer when it shows view; otherwise a printer that ignores
    // every call and is Stopped from the start. A walk feeds a view only
    // one report shows through Only(view): the other printer takes none of
    // it, and the walk's loops over it (which test Stopped or RoomForEntry)
    // end at once, so that printer pays for none of its reads either.
    virtual PartPrinter& Only(View view) = 0;

    // True once the printer takes nothing more: the report reached its
    // ceiling. A walk stops at its next look; the printer closes what is
    // open itself.
    virtual bool Stopped() const = 0;
    // Whether one more entry of a long list fits below the ceiling; once
    // false, the walk closes its lists and ends. The JSON printer marks
    // the open objects truncated.
    virtual bool RoomForEntry() = 0;

    // A part of the report, as its row in the part table heads it (the
    // report opens and closes it around the part's walk, a PartScope): a
    // banner and a field heading in the text, an object under the part's
    // key in JSON that says first whether the image has the structure
    // ("present", see Present); a list part's object holds the items that
    // follow in a list under its list key, and carries the list's cut mark.
    virtual void BeginPart(const PartHeading& /*part*/) {}
    virtual void EndPart() {}

    // A nested object under key; the text shows title on a line of its
    // own and indents what follows by two.
    virtual void BeginGroup(std::string_view /*key*/, std::string_view /*title*/) {}
    virtual void EndGroup() {}
    // An array under key; the text shows title on a line of its own.
    virtual void BeginList(std::string_view /*key*/, std::string_view /*title*/) {}
    virtual void EndList() {}
    // An object inside a list; the text shows title (e.g. "Entry 3") on a
    // line of its own and indents the item's fields.
    virtual void BeginItem(std::string_view /*title*/) {}
    virtual void EndItem() {}

    // Fields. In JSON each is key: value (inside a list, only the value).
    // The text shows a row: the label (the key, or label when given),
    // the value, and the remark.
    virtual void Hex(std::string_view /*key*/, uint64_t /*value*/, std::string_view /*remark*/ = {},
                     std::string_view /*label*/ = {}) {}
    // A decimal number ("1234"), for counts, sizes and ordinals.
    virtual void Number(std::string_view /*key*/, uint64_t /*value*/, std::string_view /*remark*/ = {}) {}
    // A fractional number, shown in text with decimals places.
    virtual void Real(std::string_view /*key*/, double /*value*/, int /*decimals*/) {}
    virtual void Bool(std::string_view /*key*/, bool /*value*/) {}
    // A text of the program's own, UTF-8.
    virtual void Text(std::string_view /*key*/, std::string_view /*text*/) {}
    // Bytes from the image: in JSON replaced where not UTF-8, with
    // key_hex then carrying the bytes; in the text as they stand. A text
    // with a label is a header's own short field, which JSON writes
    // without measuring it against the ceiling.
    virtual void ImageText(std::string_view /*key*/, std::string_view /*bytes*/, std::string_view /*label*/ = {}) {}
    // A text converted from the image's own encoding (UTF-16): text is the
    // UTF-8 result; original, when not empty, the bytes as stored, which
    // JSON carries as key_hex (the conversion replaced something).
    virtual void ConvertedText(std::string_view /*key*/, std::string_view /*text*/,
                               std::string_view /*original*/) {}
    // A key and its value, both converted texts (a version string), as
    // the next entry of the open list: JSON gives {"key", "value"}, with
    // key_hex and value_hex as ConvertedText gives them, and writes the
    // entry whole or, at the ceiling, not at all; the text gives a row
    // labelled by the key, the key shown as image texts are.
    virtual void KeyedText(std::string_view /*keyText*/, std::string_view /*keyOriginal*/,
                           std::string_view /*valueText*/, std::string_view /*valueOriginal*/) {}
    // Bytes shown as hexadecimal: a string of hex digit pairs in JSON,
    // rows of 16 bytes in the text.
    virtual void Bytes(std::string_view /*key*/, std::span<const uint8_t> /*bytes*/) {}
    // A flag field: JSON gives key: value and key_flags: the names of the
    // table entries that apply, with the entries' remark lines gathered;
    // the text gives the row with the remark lines of every applying entry.
    // The entries are matched here, once, and handed to FlagValue.
    void Flags(std::string_view key, uint64_t value, NamedValueTable table, std::string_view label = {}) {
        FlagValue(key, value, SetFlags(table, value), label);
    }
    // An enumerated field: JSON gives key: value and key_name: the name of
    // the entry equal to it, when one is; the text gives the row with that
    // entry's remark lines. The entry is found here and handed to EnumValue.
    void Enum(std::string_view key, uint64_t value, NamedValueTable table, std::string_view label = {}) {
        EnumValue(key, value, FindNamedValue(table, value), label);
    }
    // What Flags and Enum show, once the entries are known (entry is
    // nullptr when none has the value).
    virtual void FlagValue(std::string_view /*key*/, uint64_t /*value*/, const SetFlags& /*set*/,
                           std::string_view /*label*/) {}
    virtual void EnumValue(std::string_view /*key*/, uint64_t /*value*/, const NamedValue* /*entry*/,
                           std::string_view /*label*/) {}

    // A line of remark in the text only, at the current indent.
    virtual void Note(std::string_view /*line*/) {}
    // The walk stopped early (a cap, the directory's or the file's end, a
    // loop): the text says why on a line of its own; JSON sets
    // "truncated": true on the innermost open object.
    virtual void Truncated(std::string_view /*why*/) {}

    // A table of rows with fixed columns: in JSON an array under key of
    // objects keyed by the columns; in the text a heading row, a rule and
    // one line per row. Without a key, inside a list (a list part), the
    // rows are that list's own entries in JSON.
    virtual void BeginTable(std::string_view /*key*/, std::string_view /*title*/,
                            std::span<const Column> /*columns*/) {}
    virtual void Row(std::span<const Cell> /*cells*/) {}
    virtual void EndTable() {}

    // Lines of an indented table whose rows nest (a tree): TableHeading
    // gives the text a heading line in columns (and a dash rule below it
    // when rule is set); JSON shows nothing. Cells are fields shown on one
    // text line: the first cell indented two for each enclosing item but
    // the first, the others in their columns, counted from the label
    // column whatever the indent; in JSON each cell is key: value in the
    // open object, Absent cells and columns without a key left out.
    virtual void TableHeading(std::span<const Column> /*columns*/, bool /*rule*/) {}
    // With more, the text line stays open and the next Cells call (which
    // must follow) continues it; JSON is not affected.
    virtual void Cells(std::span<const Column> /*columns*/, std::span<const Cell> /*cells*/,
                       bool /*more*/ = false) {}

    // A long text from the image (a document): JSON carries it as
    // ImageText does; the text gives its size on a row, then the text
    // line by line, indented, with control bytes escaped.
    virtual void TextBlock(std::string_view /*key*/, std::string_view /*bytes*/) {}

    // An array of 16-bit words: a JSON array, a comma list in the text.
    virtual void HexWords(std::string_view /*key*/, std::span<const uint16_t> /*words*/,
                          std::string_view /*label*/ = {}) {}
    // A file's size in bytes, unknown when it could not be read: JSON
    // gives key: the number (or null) and key_text: the size in words
    // ("12.500000 KB"), which is all the text shows.
    virtual void FileSize(std::string_view /*key*/, std::optional<uint32_t> /*size*/,
                          std::string_view /*label*/ = {}) {}
    // The part's structure ran out before its count (a directory that
    // ends early): when the part ends, the text leaves off its closing
    // rule.
    virtual void ShortOfCount() {}

    // Whether the part's structure is there at all (a directory whose
    // VirtualAddress is 0 is not), said before the part's first content:
    // JSON gives "present": present first in the part's object and, when
    // absent, nothing more of the part ({"present": false}). A part that
    // never says is present. The walk decides what follows from what it
    // read; where the text lists what the record holds either way, an
    // absent part's walk feeds the text view alone.
    virtual void Present(bool /*present*/) {}
    // JSON gathers the remarks given with the fields that follow in the
    // open object (a field's remark, the lines of the flag or enumeration
    // entries that apply) for Remarks to write. The text shows each remark
    // beside its field and ignores both calls.
    virtual void GatherRemarks() {}
    // JSON writes what was gathered as "remarks": {key: [lines]}, a key for
    // each field that had any, in the fields' order.
    virtual void Remarks() {}
    // JSON keeps the open object's shape whether or not the document is
    // cut: the object always carries "truncated" (false when whole), and a
    // list or table opened in it after the cut is still there, empty. The
    // text shows nothing.
    virtual void KeepShape() {}
};

// The printer Only gives for a view a printer does not show.
PartPrinter& IgnoringPrinter();

}  // namespace tabrix
