// The two printers of the report's parts, driven by one walk: the text
// printer's columns and the JSON printer's keys, flag names, cut marks and
// ceiling. Then the checksum part, the trial of the table of parts.
#include <gtest/gtest.h>

#include <string>

#include "platform/file_api.h"
#include "report/json/json_part_printer.h"
#include "report/json/json_writer.h"
#include "report/part_table.h"
#include "report/part_scopes.h"
#include "report/remark_tables.h"
#include "report/text/text_part_printer.h"
#include "tests/golden_text.h"
#include "tests/test_support.h"

namespace tabrix {
namespace {

using testing::Banner;
using testing::CrLf;
using testing::Dashes;
using testing::Equals;
using testing::FieldHeading;
using testing::Row;

constexpr NamedValue kSampleFlags[] = {
    {0x1, "SAMPLE_READ", "readable"},
    {0x4, "SAMPLE_WRITE", ""},
    {0x8, "SAMPLE_SHARED", "shared"},
};
constexpr NamedValue kSampleKinds[] = {{2, "SAMPLE_KIND_TWO", "the second kind"}};
constexpr Column kSampleColumns[] = {{"rva", "RVA", 12}, {"name", "Name", 10}, {"ordinal", "Ordinal", 0}};

// One walk of every kind of value, as a part would make it.
void SampleWalk(PartPrinter& printer) {
    PartScope part(printer, {"SAMPLE", "sample"});
    printer.Hex("Characteristics", 0x2a, "a remark");
    printer.Flags("Flags", 0xd, kSampleFlags);
    printer.Enum("Kind", 2, kSampleKinds);
    printer.Number("Count", 12);
    printer.ImageText("Name", "ab\xff");
    {
        ListScope entries(printer, "entries", "Entries");
        for (uint64_t i = 1; i <= 2; ++i) {
            ItemScope item(printer, "Entry " + std::to_string(i));
            printer.Hex("Value", i);
        }
    }
    {
        TableScope rows(printer, "rows", "Rows", kSampleColumns);
        Cell row[] = {Cell::Hex(0x1000), Cell::ImageText("Open"), Cell::Number(3)};
        printer.Row(row);
        Cell bare[] = {Cell::Hex(0x2000), Cell::Absent(), Cell::Absent()};
        printer.Row(bare);
    }
    printer.Truncated("the entry cap");
}

template <typename Print>
std::string Written(Print print, uint64_t ceiling = kReportCeiling, ReportStatus* status = nullptr) {
    testing::ScratchDir dir;
    std::string path = dir.Path("out");
    platform::File file = platform::File::CreateForWriting(path.c_str());
    {
        ReportWriter out(file, ceiling);
        print(out);
        ReportStatus finished = out.Finish();
        if (status) *status = finished;
    }
    file.Close();
    return testing::ReadText(path);
}

TEST(TextPartPrinter, LaysEveryKindOfValueOutInTheReportColumns) {
    std::string text = Written([](ReportWriter& out) {
        TextPartPrinter printer(out);
        SampleWalk(printer);
    });
    std::string heading = FieldHeading();
    std::string expected = Banner("SAMPLE") +
                           CrLf({heading, Dashes(), "",
                                 Row("  Characteristics", "0X2a", "a remark"), "",
                                 Row("  Flags", "0Xd", "readable"),
                                 Row("", "", "SAMPLE_WRITE"),
                                 Row("", "", "shared"), "",
                                 Row("  Kind", "0X2", "the second kind"), "",
                                 Row("  Count", "12"), "",
                                 Row("  Name", "ab\xff"), "",
                                 "  Entries", "",
                                 "    Entry 1", "",
                                 Row("      Value", "0X1"), "",
                                 "    Entry 2", "",
                                 Row("      Value", "0X2"), "",
                                 "  Rows", "",
                                 "  RVA         Name      Ordinal", Dashes(),
                                 "  0X1000      Open      3",
                                 "  0X2000", "",
                                 "  [truncated: the entry cap]", "", ""}) +
                           Equals();
    EXPECT_EQ(text, expected);
}

// Rows alike but in a folding last column make one line. A row whose text
// comes from a buffer the walk reuses, changed in place, starts a run of its
// own; a run of one or two stays as its rows.
TEST(TextPartPrinter, FoldsRowsAlikeButInTheLastColumn) {
    constexpr Column kRunColumns[] = {{"type", "Type", 6}, {"name", "Name", 8}, {"offset", "Offset", 0, true}};
    std::string text = Written([&](ReportWriter& out) {
        TextPartPrinter printer(out);
        printer.BeginPart({"SAMPLE", "sample"});
        printer.BeginTable("rows", "Rows", kRunColumns);
        std::string name = "AA";
        for (uint64_t offset = 1; offset <= 7; ++offset) {
            if (offset == 4) name = "BB";
            if (offset == 6) name = "CC";
            const Cell cells[] = {Cell::Number(3), Cell::Text(name), Cell::Hex(offset)};
            printer.Row(cells);
        }
        printer.EndTable();
        printer.EndPart();
    });
    std::string heading = FieldHeading();
    std::string expected = Banner("SAMPLE") + CrLf({heading, Dashes(), "", "  Rows", "",
                                                    "  Type  Name    Offset", Dashes(),
                                                    "  3     AA      0X1 .. 0X3 (3 entries, stride 1)",
                                                    "  3     BB      0X4",
                                                    "  3     BB      0X5",
                                                    "  3     CC      0X6",
                                                    "  3     CC      0X7", "", ""}) +
                           Equals();
    EXPECT_EQ(text, expected);
}

// Only values one stride apart fold: a run whose steps differ is cut where
// the stride changes, and each piece folds or stands as its rows.
TEST(TextPartPrinter, FoldsOnlyRunsOfOneStride) {
    constexpr Column kRunColumns[] = {{"type", "Type", 6}, {"offset", "Offset", 0, true}};
    struct Case {
        std::vector<uint64_t> offsets;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{1, 2, 3, 0x10, 0x20, 0x23},
         {"  3     0X1 .. 0X3 (3 entries, stride 1)", "  3     0X10", "  3     0X20", "  3     0X23"}},
        {{0x10, 0x18, 0x20, 0x28, 0x2c, 0x30, 0x34},
         {"  3     0X10 .. 0X28 (4 entries, stride 8)", "  3     0X2c .. 0X34 (3 entries, stride 4)"}},
        {{8, 8, 8}, {"  3     0X8 .. 0X8 (3 entries, stride 0)"}},
        {{9, 5, 1}, {"  3     0X9", "  3     0X5", "  3     0X1"}},
    };
    for (const Case& c : cases) {
        std::string text = Written([&](ReportWriter& out) {
            TextPartPrinter printer(out);
            printer.BeginPart({"SAMPLE", "sample"});
            printer.BeginTable("rows", "", kRunColumns);
            for (uint64_t offset : c.offsets) {
                const Cell cells[] = {Cell::Number(3), Cell::Hex(offset)};
                printer.Row(cells);
            }
            printer.EndTable();
            printer.EndPart();
        });
        std::string lines;
        for (const std::string& line : c.lines) lines += line + "\r\n";
        EXPECT_NE(text.find("-\r\n" + lines + "\r\n="), std::string::npos) << text;
    }
}

// A label as wide as the name column or wider takes a line of its own, so
// it never runs into its value; one a column short stays on the row.
TEST(TextPartPrinter, ALabelTooWideForItsColumnTakesALineOfItsOwn) {
    const std::string fits(38, 'F');   // two blanks and 38: one blank before the value
    const std::string wide(39, 'W');   // two blanks and 39: the value's column
    std::string text = Written([&](ReportWriter& out) {
        TextPartPrinter printer(out);
        printer.BeginPart({"SAMPLE", "sample"});
        printer.Hex(fits, 1);
        printer.Hex("GuardRFVerifyStackPointerFunctionPointer", 0, "a remark");
        printer.Number(wide, 2);
        printer.Flags(wide, 0x9, kSampleFlags);
        printer.EndPart();
    });
    std::string heading = FieldHeading();
    EXPECT_EQ(text, Banner("SAMPLE") + CrLf({heading, Dashes(), "",
                                             Row("  " + fits, "0X1"), "",
                                             "  GuardRFVerifyStackPointerFunctionPointer",
                                             Row("", "0X0", "a remark"), "",
                                             "  " + wide, Row("", "2"), "",
                                             "  " + wide, Row("", "0X9", "readable"), Row("", "", "shared"), "",
                                             ""}) +
                        Equals());
}

TEST(JsonPartPrinter, WritesKeysFlagNamesAndTheCutMark) {
    std::string text = Written([](ReportWriter& out) {
        JsonWriter json(out);
        json.StartObject();
        JsonPartPrinter printer(json);
        SampleWalk(printer);
        json.EndObject();
        json.EndDocument();
    });
    EXPECT_EQ(text,
              "{\"sample\":{\"present\":true,\"Characteristics\":42,\"Flags\":13,"
              "\"Flags_flags\":[\"SAMPLE_READ\",\"SAMPLE_WRITE\",\"SAMPLE_SHARED\"],"
              "\"Kind\":2,\"Kind_name\":\"SAMPLE_KIND_TWO\",\"Count\":12,"
              "\"Name\":\"ab\xef\xbf\xbd\",\"Name_hex\":\"6162ff\","
              "\"entries\":[{\"Value\":1},{\"Value\":2}],"
              "\"rows\":[{\"rva\":4096,\"name\":\"Open\",\"ordinal\":3},{\"rva\":8192}],"
              "\"truncated\":true}}\n");
}

// The hooks a header-like part uses: labels apart from keys, the header
// tables' named values with their remark lines, word arrays, a file size.
void LabelledWalk(PartPrinter& printer) {
    const uint16_t words[] = {1, 0x2b};
    printer.BeginPart({"LABELLED", "labelled"});
    printer.Hex("SizeOfCode", 0x200, {}, "Size Of Code");
    // JSON gives the field, the text the address it makes.
    printer.Only(View::Json).Hex("AddressOfEntryPoint", 0x1000);
    printer.Only(View::Text).Hex("AddressOfEntryPoint", 0x401000, {}, "Entry Point");
    printer.HexWords("e_res", words, "Reserved words");
    printer.Flags("Characteristics", 0x2040, FileCharacteristicsRemarks);
    printer.Enum("Subsystem", 8, SubsystemRemarks);
    printer.Enum("Kind", 2, SubsystemRemarks, "Kind of subsystem");
    printer.ImageText("module_name", "a.dll", "Module");
    printer.FileSize("size", 2048, "File Size");
    printer.FileSize("other_size", std::nullopt, "Other Size");
    printer.EndPart();
}

TEST(PartPrinters, PrintLabelledFieldsAndRemarkTablesFromOneWalk) {
    std::string text = Written([](ReportWriter& out) {
        TextPartPrinter printer(out);
        LabelledWalk(printer);
    });
    std::string heading = FieldHeading();
    // A set flag or a value the table only names shows the constant's name;
    // every line of a remark gets a row.
    EXPECT_EQ(text, Banner("LABELLED") +
                        CrLf({heading, Dashes(), "", Row("  Size Of Code", "0X200"), "",
                              Row("  Entry Point", "0X401000"), "", Row("  Reserved words", "0X1,0X2b"), "",
                              Row("  Characteristics", "0X2040", "IMAGE_FILE_16BIT_MACHINE"),
                              Row("", "", "The image is a DLL file.While it is an executable"),
                              Row("", "", "file, it cannot be run directly."), "",
                              Row("  Subsystem", "0X8", "IMAGE_SUBSYSTEM_NATIVE_WINDOWS"), "",
                              Row("  Kind of subsystem", "0X2", "Windows graphical user interface (GUI) subsystem."), "",
                              Row("  Module", "a.dll"), "", Row("  File Size", "2.000000 KB"), "",
                              Row("  Other Size", "unavailable"), "", ""}) +
                        Equals());

    std::string json = Written([](ReportWriter& out) {
        JsonWriter writer(out);
        writer.StartObject();
        JsonPartPrinter printer(writer);
        LabelledWalk(printer);
        writer.EndObject();
        writer.EndDocument();
    });
    EXPECT_EQ(json,
              "{\"labelled\":{\"present\":true,\"SizeOfCode\":512,\"AddressOfEntryPoint\":4096,\"e_res\":[1,43],"
              "\"Characteristics\":8256,\"Characteristics_flags\":[\"IMAGE_FILE_16BIT_MACHINE\",\"IMAGE_FILE_DLL\"],"
              "\"Subsystem\":8,\"Subsystem_name\":\"IMAGE_SUBSYSTEM_NATIVE_WINDOWS\","
              "\"Kind\":2,\"Kind_name\":\"IMAGE_SUBSYSTEM_WINDOWS_GUI\",\"module_name\":\"a.dll\","
              "\"size\":2048,\"size_text\":\"2.000000 KB\",\"other_size\":null,\"other_size_text\":\"unavailable\"}}\n");
}

// Below the ceiling's margin no entry fits: the list ends at once and
// every object open at the cut says so, while the document stays whole.
TEST(JsonPartPrinter, ClosesAndMarksWhatWasOpenAtTheCeiling) {
    ReportStatus status;
    std::string text = Written(
        [](ReportWriter& out) {
            JsonWriter json(out);
            json.StartObject();
            JsonPartPrinter printer(json);
            printer.BeginPart({"SAMPLE", "sample"});
            printer.Hex("First", 1);
            printer.BeginList("entries", "Entries");
            for (int i = 0; i < 3 && !printer.Stopped(); ++i) {
                printer.BeginItem("Entry");
                printer.Hex("Value", 1);
                printer.EndItem();
            }
            printer.EndList();
            printer.Hex("After", 2);
            printer.EndPart();
            json.EndObject();
            json.EndDocument();
        },
        1024, &status);
    EXPECT_EQ(text, "{\"sample\":{\"present\":true,\"First\":1,\"entries\":[],\"truncated\":true}}\n");
    EXPECT_EQ(status, ReportStatus::Cut);
}

// A list part is an object: "present" first, its list under its own key,
// and the mark of a walk that stopped early, or of the ceiling, on the part
// beside the list; an absent one is {"present": false} and nothing more.
void ListWalk(PartPrinter& printer, bool present, int entries) {
    PartScope part(printer, {"LIST", "listed", TextForm::Plain, "blocks"});
    printer.Present(present);
    printer.Note("a line of the text only");
    for (int i = 0; i < entries && printer.RoomForEntry(); ++i) {
        ItemScope item(printer, "Block");
        printer.Hex("Value", static_cast<uint64_t>(i));
    }
    printer.Truncated("the walk stopped early");
}

TEST(JsonPartPrinter, AListPartKeepsItsListUnderItsKeyAndTheMarkOnThePart) {
    const struct {
        const char* name;
        bool present;
        int entries;
        uint64_t ceiling;
        const char* expected;
    } kCases[] = {
        {"absent", false, 2, kReportCeiling, "{\"listed\":{\"present\":false}}\n"},
        {"present", true, 2, kReportCeiling,
         "{\"listed\":{\"present\":true,\"blocks\":[{\"Value\":0},{\"Value\":1}],\"truncated\":true}}\n"},
        {"empty", true, 0, kReportCeiling, "{\"listed\":{\"present\":true,\"blocks\":[],\"truncated\":true}}\n"},
        {"cut at the ceiling", true, 2, 1024, "{\"listed\":{\"present\":true,\"blocks\":[],\"truncated\":true}}\n"},
    };
    for (const auto& c : kCases) {
        std::string text = Written(
            [&](ReportWriter& out) {
                JsonWriter json(out);
                json.StartObject();
                JsonPartPrinter printer(json);
                ListWalk(printer, c.present, c.entries);
                json.EndObject();
                json.EndDocument();
            },
            c.ceiling);
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

// A part cut at its first value still says it is present, as the schema
// requires of every present part.
TEST(JsonPartPrinter, APartCutAtItsFirstValueStillSaysItIsPresent) {
    std::string text = Written(
        [](ReportWriter& out) {
            JsonWriter json(out);
            json.StartObject();
            JsonPartPrinter printer(json);
            {
                PartScope part(printer, {"SAMPLE", "sample"});
                printer.Text("Name", std::string(2000, 'a'));
            }
            json.EndObject();
            json.EndDocument();
        },
        1024);
    EXPECT_EQ(text, "{\"sample\":{\"present\":true,\"Name\":\"\",\"truncated\":true}}\n");
}

// The hooks of the parts whose JSON has a shape of its own: presence,
// remarks gathered into one object, views only one report shows, and an
// object that keeps its shape.
void ShapedWalk(PartPrinter& printer, bool present) {
    PartScope part(printer, {"SHAPED", "shaped"});
    printer.Present(present);
    // The walk decides what follows: absent, the text view alone.
    PartPrinter& shown = present ? printer : printer.Only(View::Text);
    shown.KeepShape();
    shown.GatherRemarks();
    shown.Hex("Plain", 1);
    shown.Hex("Stamp", 2, "a stamp");
    shown.Flags("Characteristics", 0x2002, FileCharacteristicsRemarks);
    shown.Remarks();
    // Each view reaches only the printer that shows it; the other view's
    // printer is stopped, so a walk's loop over it never starts.
    PartPrinter& text = shown.Only(View::Text);
    PartPrinter& json = shown.Only(View::Json);
    if (present) {
        EXPECT_NE(text.Stopped(), json.Stopped());
    }
    text.Hex("TextOnly", 3, {}, "Text Only");
    json.Hex("JsonOnly", 4, {}, "Json Only");
}

TEST(PartPrinters, PresenceRemarksViewsAndShapeFromOneWalk) {
    for (bool present : {true, false}) {
        SCOPED_TRACE(present);
        std::string text = Written([&](ReportWriter& out) {
            TextPartPrinter printer(out);
            ShapedWalk(printer, present);
        });
        // The text lists what the record holds either way, remarks beside
        // their fields.
        std::string heading = FieldHeading();
        EXPECT_EQ(text, Banner("SHAPED") +
                            CrLf({heading, Dashes(), "", Row("  Plain", "0X1"), "", Row("  Stamp", "0X2", "a stamp"),
                                  "", Row("  Characteristics", "0X2002", "The file is executable (there are no unresolved"),
                                  Row("", "", "external references)."),
                                  Row("", "", "The image is a DLL file.While it is an executable"),
                                  Row("", "", "file, it cannot be run directly."), "", Row("  Text Only", "0X3"), "",
                                  ""}) +
                            Equals());
        std::string json = Written([&](ReportWriter& out) {
            JsonWriter writer(out);
            writer.StartObject();
            JsonPartPrinter printer(writer);
            ShapedWalk(printer, present);
            writer.EndObject();
            writer.EndDocument();
        });
        EXPECT_EQ(json, present ? "{\"shaped\":{\"present\":true,\"Plain\":1,\"Stamp\":2,\"Characteristics\":8194,"
                                  "\"Characteristics_flags\":[\"IMAGE_FILE_EXECUTABLE_IMAGE\",\"IMAGE_FILE_DLL\"],"
                                  "\"remarks\":{\"Stamp\":[\"a stamp\"],\"Characteristics\":["
                                  "\"The file is executable (there are no unresolved\",\"external references).\","
                                  "\"The image is a DLL file.While it is an executable\","
                                  "\"file, it cannot be run directly.\"]},"
                                  "\"JsonOnly\":4,\"truncated\":false}}\n"
                                : "{\"shaped\":{\"present\":false}}\n");
    }
}

// Below the ceiling's margin: an object that keeps its shape still lists
// the lists opened in it after the cut, empty, and says it was cut.
TEST(JsonPartPrinter, AnObjectThatKeepsItsShapeListsEveryKeyWhenCut) {
    std::string text = Written(
        [](ReportWriter& out) {
            JsonWriter json(out);
            json.StartObject();
            JsonPartPrinter printer(json);
            printer.BeginPart({"SHAPED", "shaped"});
            printer.KeepShape();
            for (std::string_view key : {"first", "second"}) {
                printer.BeginList(key, {});
                for (int i = 0; i < 3 && printer.RoomForEntry(); ++i) printer.Hex({}, 1);
                printer.EndList();
            }
            printer.EndPart();
            json.EndObject();
            json.EndDocument();
        },
        1024);
    EXPECT_EQ(text, "{\"shaped\":{\"present\":true,\"first\":[],\"second\":[],\"truncated\":true}}\n");
}

TEST(OptionalParts, FullHoldsTheSevenPartsAndEveryOptionalPart) {
    uint32_t full = FullReportMask();
    EXPECT_EQ(full & kDefaultParts, kDefaultParts);
    for (const ReportPart& part : OptionalPartTable()) {
        EXPECT_EQ(part.bit & kDefaultParts, 0u) << part.name;
        EXPECT_EQ(full & part.bit, part.bit) << part.name;
    }
}

// -s finds each part by its name and by its JSON key, and no name or key
// stands for two parts.
TEST(OptionalParts, EachPartIsFoundByItsNameAndItsKeyAlone) {
    std::span<const ReportPart> parts = ReportPartTable();
    for (const ReportPart& part : parts) {
        EXPECT_EQ(FindReportPart(part.name), &part) << part.name;
        EXPECT_EQ(FindReportPart(part.heading.key), &part) << part.heading.key;
        for (const ReportPart& other : parts) {
            if (&other == &part) continue;
            EXPECT_NE(part.name, other.name);
            EXPECT_NE(part.name, other.heading.key) << part.name;
            EXPECT_NE(part.heading.key, other.heading.key);
            EXPECT_NE(part.bit, other.bit) << part.name;
        }
    }
    EXPECT_EQ(FindReportPart("all"), nullptr);
    EXPECT_EQ(FindReportPart(""), nullptr);
}

// The loader's sum: 16-bit words with the carry folded in, CheckSum's own
// four bytes (e_lfanew + 88) left out, plus the file's length.
TEST(ChecksumPart, ComparesTheStoredSumWithTheLoadersSum) {
    testing::Bytes image = testing::BuildSampleImage();
    const uint32_t checksumAt = testing::PeBuilder::kOptionalHeaderAt + 64;
    uint64_t sum = 0;
    for (size_t i = 0; i < image.size(); i += 2) {
        if (i >= checksumAt && i < checksumAt + 4) continue;
        sum += image[i] | (i + 1 < image.size() ? image[i + 1] << 8 : 0);
    }
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    uint32_t computed = static_cast<uint32_t>(sum + image.size());

    for (uint32_t stored : {computed, 0x1234u}) {
        for (int i = 0; i < 4; ++i) image[checksumAt + i] = static_cast<uint8_t>(stored >> (8 * i));
        std::string text = testing::ReportOf(image, kPartChecksum);
        std::string remark = stored == computed ? "equals CheckSum" : "differs from CheckSum";
        std::string heading = FieldHeading();
        EXPECT_EQ(text, Banner("CHECKSUM") +
                            CrLf({heading, Dashes(), "", Row("  CheckSum", HexNumber(stored)), "",
                                  Row("  computed", HexNumber(computed), remark), "", ""}) +
                            Equals());
        std::string json = testing::ReportOf(image, kPartChecksum, nullptr, "image.dll", ReportFormat::Json);
        EXPECT_NE(json.find("\"checksum\":{\"present\":true,\"CheckSum\":" + std::to_string(stored) +
                            ",\"computed\":" + std::to_string(computed) + "}"),
                  std::string::npos)
            << json;
    }
}

}  // namespace
}  // namespace tabrix
