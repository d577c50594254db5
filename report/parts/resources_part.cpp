// RESOURCES part: the resource directory tree. The root directory's fields
// as rows, then the tree as an indented table: a directory's entry with
// the directory's fields on its line, a leaf's entry with its data entry's.
#include "image/resource_tree.h"
#include "report/language_names.h"
#include "report/loader_remarks.h"
#include "report/part_printer.h"
#include "report/part_scopes.h"
#include "report/time_stamps.h"

namespace tabrix {

namespace {

// The text's columns: one heading line for directories, one for leaves.
constexpr int kEntryWidth = 41;
// The one-cell line of an entry: keyed Id for a numbered entry and Name for a named one, under the
// heading Entry.
constexpr Column kEntryColumns[] = {{"Id", "Entry", kEntryWidth}};
constexpr Column kNameColumns[] = {{"Name", "Entry", kEntryWidth}};
// The first column has no key. DirectoryCells fills it with an absent cell, so the directory's
// fields line up after the entry's own cell.
constexpr Column kDirectoryColumns[] = {
    {"", "Entry", kEntryWidth},
    {"Characteristics", "Characteristics", 16},
    {"TimeDateStamp", "TimeDateStamp", 14},
    {"MajorVersion", "MajorVersion", 13},
    {"MinorVersion", "MinorVersion", 13},
    {"NumberOfNamedEntries", "Named", 12},
    {"NumberOfIdEntries", "IDs", 0},
};
// A leaf's data-entry line. The blank first column likewise leaves room for the entry cell before
// it.
constexpr Column kDataColumns[] = {
    {"", "", kEntryWidth},
    {"OffsetToData", "OffsetToData", 16},
    {"offset", "offset", 14},
    {"Size", "Size", 13},
    {"CodePage", "CodePage", 13},
    {"Reserved", "Reserved", 0},
};

void DirectoryCells(PartPrinter& printer, const IMAGE_RESOURCE_DIRECTORY& directory) {
    const Cell cells[] = {Cell::Absent(),
                          Cell::Hex(directory.Characteristics),
                          Cell::Hex(directory.TimeDateStamp),
                          Cell::Hex(directory.MajorVersion),
                          Cell::Hex(directory.MinorVersion),
                          Cell::Number(directory.NumberOfNamedEntries),
                          Cell::Number(directory.NumberOfIdEntries)};
    // The text prints the stamp in hex within the row.
    printer.Cells(kDirectoryColumns, cells);
    // The table has no room for a date: JSON alone carries it.
    PrintIsoDate(printer, "TimeDateStamp", directory.TimeDateStamp);
}

// Feeds the walk into the printer's nesting. A directory entry leaves its item, group and list
// open and returns Descend, and EndDirectory closes them in reverse order, so each directory entry
// must be matched by exactly one EndDirectory. All other entries open and close their item within
// Entry.
class TreePrinter final : public ResourceVisitor {
public:
    explicit TreePrinter(PartPrinter& printer) : m_printer(printer) {}

    Next Entry(const ResourceEntry& entry) override {
        // Returning Stop here ends the walk at the ceiling, or once the printer has stopped.
        if (m_printer.Stopped() || !m_printer.RoomForEntry()) return Next::Stop;
        m_printer.BeginItem({});
        // more is set when a directory or data line follows, which is what lets those fields share
        // the entry's line.
        bool more = entry.kind == ResourceEntry::Kind::Directory || entry.kind == ResourceEntry::Kind::Data;
        if (entry.named) {
            const Cell name[] = {Cell::Converted(entry.name, entry.nameBytes)};
            m_printer.Cells(kNameColumns, name, more);
        } else {
            // The first level names types, the third languages.
            std::string language = entry.depth == 2 ? LanguageName(entry.Id()) : std::string();
            // The depth-0 ID is named as a resource type and the depth-2 ID as a language. At
            // depth 1 the ID shows with no name.
            const Cell id[] = {Cell::NamedHex(entry.Id(), entry.depth == 0 ? ResourceTypeName(entry.Id()) : language)};
            m_printer.Cells(kEntryColumns, id, more);
        }
        switch (entry.kind) {
            case ResourceEntry::Kind::Directory:
                m_printer.BeginGroup("directory", {});
                DirectoryCells(m_printer, entry.directory);
                // A directory's cut name is marked here, before its list opens. The return below
                // means the mark further down never runs for directories.
                if (entry.nameCut) m_printer.Truncated("the name runs past the image or the file");
                m_printer.BeginList("entries", {});
                return Next::Descend;
            case ResourceEntry::Kind::Data: {
                m_printer.BeginGroup("data", {});
                const Cell cells[] = {Cell::Absent(),
                                      Cell::Hex(entry.data.OffsetToData),
                                      entry.dataOffsetKnown ? Cell::Hex(entry.dataOffset) : Cell::Absent(),
                                      Cell::Number(entry.data.Size),
                                      Cell::Hex(entry.data.CodePage),
                                      Cell::Hex(entry.data.Reserved)};
                m_printer.Cells(kDataColumns, cells);
                // Without a file offset, the offset cell above stays absent and this note explains
                // why.
                if (!entry.dataOffsetKnown) m_printer.Note("No section holds OffsetToData: it has no file offset.");
                m_printer.EndGroup();
                break;
            }
            // An entry that is neither a directory nor data prints only the walk's reason for it,
            // as a truncation.
            default: m_printer.Truncated(entry.why); break;
        }
        if (entry.nameCut) m_printer.Truncated("the name runs past the image or the file");
        m_printer.EndItem();
        return Next::Descend;
    }

    void EndDirectory() override {
        m_printer.EndList();
        m_printer.EndGroup();
        m_printer.EndItem();
    }

    // Truncations the walk reports on its own are passed straight to the printer.
    void Truncated(std::string_view why) override { m_printer.Truncated(why); }

private:
    PartPrinter& m_printer;
};

}  // namespace

void PrintResourcesPart(PartPrinter& printer, CImageFile& image) {
    // The part takes one of three paths: no directory, a root that cannot be read, or the root's
    // fields followed by the tree.
    ResourceRoot root = ReadResourceRoot(image);
    printer.Present(root.present);
    if (!root.present) {
        printer.Note(WithUncountedNote(image, IMAGE_DIRECTORY_ENTRY_RESOURCE, "The image has no resource directory."));
    } else if (!root.readable) {
        printer.Truncated(root.why);
    } else {
        printer.Hex("Characteristics", root.root.Characteristics);
        PrintTimeDateStamp(printer, "TimeDateStamp", root.root.TimeDateStamp);
        printer.Hex("MajorVersion", root.root.MajorVersion);
        printer.Hex("MinorVersion", root.root.MinorVersion);
        printer.Number("NumberOfNamedEntries", root.root.NumberOfNamedEntries);
        printer.Number("NumberOfIdEntries", root.root.NumberOfIdEntries);
        // Two heading lines: a directory's line, then a leaf's; the
        // table's own heading and rule give the second.
        printer.TableHeading(kDirectoryColumns, false);
        // The table's heading gives the leaf line, under the directory line printed just before
        // it. Every entry of the tree is printed inside this table.
        TableScope table(printer, "entries", {}, kDataColumns);
        TreePrinter tree(printer);
        WalkResourceTree(image, root, tree);
    }
}

}  // namespace tabrix
