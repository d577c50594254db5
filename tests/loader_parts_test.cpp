// The loader parts (tls, loadconfig, delayimports, boundimports): whole
// part texts and JSON objects of the images tests/loader_images builds,
// the rules that pick the load configuration's fields, both delay-load
// descriptor forms, and the hostile shapes, each ending with its cut
// marked.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "report/part_table.h"
#include "tests/loader_images.h"
#include "tests/part_test_support.h"
#include "tests/test_support.h"

namespace tabrix::testing {
namespace {

// Used wherever a test wants all four loader parts reported together.
constexpr uint32_t kLoaderParts = kPartTls | kPartLoadConfig | kPartDelayImports | kPartBoundImports;
TEST(TlsPart, ListsTheDirectoryAndEachCallbackWithItsSection) {
    // With ImageBase 0x10000000, each virtual address is shown with its RVA and section; only two
    // callbacks appear because AddTls left the third slot zero.
    EXPECT_EQ(ReportOf(BuildLoaderImage(ImageLayout::Pe32), kPartTls),
              PartHead("TLS DIRECTORY") + FieldRow("  StartAddressOfRawData", "0X10004800", "RVA 0X4800 in .ldr") +
                  FieldRow("  EndAddressOfRawData", "0X10004808", "RVA 0X4808 in .ldr") +
                  FieldRow("  AddressOfIndex", "0X10004810", "RVA 0X4810 in .ldr") +
                  FieldRow("  AddressOfCallBacks", "0X10004100", "RVA 0X4100 in .ldr") + FieldRow("  SizeOfZeroFill", "0") +
                  FieldRow("  Characteristics", "0X300000", "align the data on a 4-byte boundary") +
                  "  Callbacks\r\n\r\n" + FieldRow("    Callback 1", "0X10001010", "RVA 0X1010 in .text") +
                  FieldRow("    Callback 2", "0X10001020", "RVA 0X1020 in .text") + Equals());
}

// Every pointer-sized field and callback is 64-bit in PE32+ read with
// --layout auto; the four parts as JSON, whole.
TEST(LoaderParts, Pe32PlusJsonHoldsEveryFieldAtItsWidth) {
    // PE32+ values are 0x180000000 plus an RVA: 6442469376 is 0x180004800, the TLS data, and the
    // callbacks 6442455056 and 6442455072 lie 0x1010 and 0x1020 past the base.
    rapidjson::Document json = JsonOf(BuildLoaderImage(ImageLayout::Pe32Plus), kLoaderParts, LayoutChoice::Auto);
    EXPECT_EQ(JsonAt(json, "/tls"),
              "{\"present\":true,\"StartAddressOfRawData\":6442469376,\"EndAddressOfRawData\":6442469384,\"AddressOfIndex\":6442469392,"
              "\"AddressOfCallBacks\":6442467584,\"SizeOfZeroFill\":0,\"Characteristics\":3145728,"
              "\"callbacks\":[6442455056,6442455072]}");
    // Size and directory_size are 148, the PE32+ default through GuardFlags, so nothing past
    // GuardFlags appears; 1593835520 is 0x5F000000 and 268436736 is 0x10000500, and the two lists
    // hold the 32-bit RVAs 0x1010, 0x1020 and 0x1030.
    EXPECT_EQ(JsonAt(json, "/load_config"),
              "{\"present\":true,\"directory_size\":148,\"Size\":148,\"TimeDateStamp\":1593835520,\"TimeDateStamp_iso\":\"2020-07-04T04:05:20Z\",\"MajorVersion\":1,\"MinorVersion\":0,"
              "\"GlobalFlagsClear\":0,\"GlobalFlagsSet\":0,\"CriticalSectionDefaultTimeout\":0,"
              "\"DeCommitFreeBlockThreshold\":0,\"DeCommitTotalFreeThreshold\":0,\"LockPrefixTable\":0,"
              "\"MaximumAllocationSize\":0,\"VirtualMemoryThreshold\":0,\"ProcessAffinityMask\":0,"
              "\"ProcessHeapFlags\":0,\"CSDVersion\":0,\"DependentLoadFlags\":0,\"EditList\":0,"
              "\"SecurityCookie\":6442469408,\"SEHandlerTable\":6442468352,\"SEHandlerCount\":2,"
              "\"GuardCFCheckFunctionPointer\":6442469416,\"GuardCFDispatchFunctionPointer\":0,"
              "\"GuardCFFunctionTable\":6442468480,\"GuardCFFunctionCount\":3,\"GuardFlags\":268436736,"
              "\"GuardFlags_flags\":[\"IMAGE_GUARD_CF_INSTRUMENTED\",\"IMAGE_GUARD_CF_FUNCTION_TABLE_PRESENT\"],"
              "\"se_handlers\":[4112,4128],\"guard_cf_functions\":[4112,4128,4144]}");
    // Traced through AddDelayImports with width 8: handles at 0x4A80 (19072) and 0x4A88,
    // ADVAPI32's IAT and name table at 0x4B00 and 0x4B18, RPCRT4's at 0x4B30 and 0x4B40, and the
    // DLL names at 0x4C10 (19472) and 0x4C2B (19499); hints 603 and 464 are 0x25B and 0x1D0, and
    // ordinal 16 is 0x10.
    EXPECT_EQ(JsonAt(json, "/delay_imports"),
              "{\"present\":true,\"descriptors\":[{\"Attributes\":1,\"DllNameRVA\":19472,\"ModuleHandleRVA\":19072,\"ImportAddressTableRVA\":19200,"
              "\"ImportNameTableRVA\":19224,\"BoundImportAddressTableRVA\":0,\"UnloadInformationTableRVA\":0,"
              "\"TimeDateStamp\":0,\"TimeDateStamp_iso\":\"1970-01-01T00:00:00Z\",\"name\":\"ADVAPI32.dll\",\"functions\":[{\"name\":\"RegOpenKeyExA\",\"hint\":603},"
              "{\"ordinal\":16}]},{\"Attributes\":1,\"DllNameRVA\":19499,\"ModuleHandleRVA\":19080,"
              "\"ImportAddressTableRVA\":19248,\"ImportNameTableRVA\":19264,\"BoundImportAddressTableRVA\":0,"
              "\"UnloadInformationTableRVA\":0,\"TimeDateStamp\":0,\"TimeDateStamp_iso\":\"1970-01-01T00:00:00Z\",\"name\":\"RPCRT4.dll\","
              "\"functions\":[{\"name\":\"UuidCreate\",\"hint\":464}]}]}");
    // Offsets 32, 45 and 55 are 0x20, 0x2D and 0x37 from BoundImportDirectory; the stamps are
    // 0x11111111, 0x22222222 and 0x33333333.
    EXPECT_EQ(JsonAt(json, "/bound_imports"),
              "{\"present\":true,\"descriptors\":[{\"TimeDateStamp\":286331153,\"TimeDateStamp_iso\":\"1979-01-28T00:25:53Z\",\"OffsetModuleName\":32,\"NumberOfModuleForwarderRefs\":1,"
              "\"name\":\"KERNEL32.dll\",\"forwarder_refs\":[{\"TimeDateStamp\":572662306,\"TimeDateStamp_iso\":\"1988-02-24T00:51:46Z\",\"OffsetModuleName\":45,"
              "\"Reserved\":0,\"name\":\"NTDLL.DLL\"}]},{\"TimeDateStamp\":858993459,\"TimeDateStamp_iso\":\"1997-03-22T01:17:39Z\",\"OffsetModuleName\":55,"
              "\"NumberOfModuleForwarderRefs\":0,\"name\":\"USER32.dll\",\"forwarder_refs\":[]}]}");
}

// In PE32 the callbacks become 0x10001010 and 0x10001020, while the tables of 32-bit RVAs and the
// names match the PE32+ image exactly.
TEST(LoaderParts, ThePe32ImageGivesTheSameTablesAs32BitValues) {
    rapidjson::Document pe32 = JsonOf(BuildLoaderImage(ImageLayout::Pe32), kLoaderParts);
    EXPECT_EQ(JsonAt(pe32, "/tls/callbacks"), "[268439568,268439584]");
    EXPECT_EQ(JsonAt(pe32, "/load_config/se_handlers"), "[4112,4128]");
    EXPECT_EQ(JsonAt(pe32, "/delay_imports/descriptors/0/functions"), "[{\"name\":\"RegOpenKeyExA\",\"hint\":603},{\"ordinal\":16}]");
    EXPECT_EQ(JsonAt(pe32, "/bound_imports/descriptors/0/forwarder_refs/0/name"), "\"NTDLL.DLL\"");
}

// The full report must begin with the whole default report and then add the four banners in this
// order; each search starts at the previous banner, so a banner out of order is not found.
TEST(LoaderParts, TheDefaultReportLeavesThemOutAndFullTakesThemInOrder) {
    const Bytes image = BuildLoaderImage(ImageLayout::Pe32);
    const std::string titles[] = {"TLS DIRECTORY", "LOAD CONFIGURATION", "DELAY IMPORT TABLE", "BOUND IMPORT TABLE"};
    std::string standard = ReportOf(image, kDefaultParts), full = ReportOf(image, FullReportMask());
    EXPECT_EQ(full.substr(0, standard.size()), standard);
    size_t from = standard.size();
    for (const std::string& title : titles) {
        EXPECT_EQ(standard.find(title), std::string::npos) << title;
        size_t at = full.find(Banner(title), from);
        EXPECT_NE(at, std::string::npos) << title;
        from = at;
    }
}

// Which fields the load configuration shows: up to the lesser of the two
// sizes, but past a directory Size of 64 in PE32 (the value x86 loaders
// once required) up to the structure's own Size.
TEST(LoadConfigPart, FieldsReachTheLesserSizeSave64InPe32) {
    // Each case sets both sizes and names the last JSON member read. Per the standard structures,
    // PE32's SEHandlerTable ends at 0x44 and SEHandlerCount at 0x48, so 0x44 or 0x45 stops at
    // SEHandlerTable. PE32+'s VirtualMemoryThreshold ends at 64 and SEHandlerCount at 0x70, and
    // there a directory Size of 64 does not defer to Size.
    const struct {
        ImageLayout layout;
        uint32_t size, directorySize;
        const char* lastField;
        bool handlersListed;
    } kCases[] = {
        {ImageLayout::Pe32, 92, 92, "GuardFlags", true},
        {ImageLayout::Pe32, 92, 64, "GuardFlags", true},
        {ImageLayout::Pe32, 92, 0x44, "SEHandlerTable", false},
        {ImageLayout::Pe32, 0x44, 92, "SEHandlerTable", false},
        {ImageLayout::Pe32, 0x45, 92, "SEHandlerTable", false},  // a field cut short is left out
        {ImageLayout::Pe32Plus, 148, 64, "VirtualMemoryThreshold", false},
        {ImageLayout::Pe32Plus, 0x70, 148, "SEHandlerCount", true},
    };
    for (const auto& c : kCases) {
        LoaderOptions options;
        options.loadConfigSize = c.size;
        options.loadConfigDirectorySize = c.directorySize;
        SCOPED_TRACE(std::to_string(c.size) + " in a directory of " + std::to_string(c.directorySize));
        rapidjson::Document json = JsonOf(BuildLoaderImage(c.layout, options), kPartLoadConfig, LayoutChoice::Auto);
        const rapidjson::Value& config = json["load_config"];
        std::string last;
        // The three lists are skipped so that last is the final structure field; this relies on
        // members coming in structure order.
        for (auto member = config.MemberBegin(); member != config.MemberEnd(); ++member) {
            std::string name = member->name.GetString();
            if (name != "GuardFlags_flags" && name != "se_handlers" && name != "guard_cf_functions") last = name;
        }
        EXPECT_EQ(last, c.lastField);
        // Both sizes are reported as given, even when fields are read only within the lesser one.
        EXPECT_EQ(config["Size"].GetUint(), c.size);
        EXPECT_EQ(config["directory_size"].GetUint(), c.directorySize);
        // The handler list appears in exactly the cases that reach SEHandlerCount: 92 in PE32,
        // including the 64 case, and 0x70 in PE32+.
        EXPECT_EQ(config.HasMember("se_handlers"), c.handlersListed);
    }
}

// The remark differs by case: 64 in PE32 points to Size as the extent, while any other
// disagreement says fields stop at the lesser size; 0x44 is printed as 68.
TEST(LoadConfigPart, DirectorySizeRemarkSaysWhichSizeRules) {
    LoaderOptions legacy, lesser;
    legacy.loadConfigDirectorySize = 64;
    lesser.loadConfigDirectorySize = 0x44;
    EXPECT_NE(ReportOf(BuildLoaderImage(ImageLayout::Pe32, legacy), kPartLoadConfig)
                  .find(FieldRow("  directory_size", "64", "the value x86 loaders once required; Size tells the extent")),
              std::string::npos);
    EXPECT_NE(ReportOf(BuildLoaderImage(ImageLayout::Pe32, lesser), kPartLoadConfig)
                  .find(FieldRow("  directory_size", "68", "differs from Size: fields are read within the lesser")),
              std::string::npos);
}

// The old form holds virtual addresses; read less ImageBase, it lists the
// same module and functions as the RVA form.
TEST(DelayImportsPart, OldFormReadsLikeTheRvaForm) {
    LoaderOptions old;
    old.oldFormDelayImports = true;
    rapidjson::Document rvas = JsonOf(BuildLoaderImage(ImageLayout::Pe32), kPartDelayImports);
    rapidjson::Document vas = JsonOf(BuildLoaderImage(ImageLayout::Pe32, old), kPartDelayImports);
    for (const char* pointer : {"/delay_imports/descriptors/0/name", "/delay_imports/descriptors/0/functions",
                                "/delay_imports/descriptors/1/name", "/delay_imports/descriptors/1/functions"})
        EXPECT_EQ(JsonAt(vas, pointer), JsonAt(rvas, pointer)) << pointer;
    EXPECT_EQ(JsonAt(vas, "/delay_imports/descriptors/0/Attributes"), "0");
    // 0x4B0C is the PE32 name table: the ADVAPI32 IAT at 0x4B00 holds three 4-byte slots before
    // it.
    EXPECT_EQ(JsonAt(vas, "/delay_imports/descriptors/0/ImportNameTableRVA"), std::to_string(0x10000000 + 0x4B0C));

    std::string text = ReportOf(BuildLoaderImage(ImageLayout::Pe32, old), kPartDelayImports);
    EXPECT_NE(text.find(FieldRow("    Attributes", "0X0",
                            "bit 0 clear: the old form, whose fields are virtual addresses; read less ImageBase")),
              std::string::npos);
    // The text shows the virtual address in hex, followed by the RVA it reduces to and that RVA's
    // section.
    EXPECT_NE(text.find(FieldRow("    ImportNameTableRVA", "0X10004b0c", "a virtual address: RVA 0X4b0c in .ldr")),
              std::string::npos);
}

TEST(DelayImportsPart, FunctionsShowNameAndHintOrTheOrdinal) {
    std::string text = ReportOf(BuildLoaderImage(ImageLayout::Pe32), kPartDelayImports);
    // Columns are padded to 66, 12 and 10; the ordinal row leaves name and hint blank, so its 16
    // starts after 4+78 spaces, and the named row ends after its hint.
    const std::string table = "    " + Pad("Function Name", 66) + Pad("Hint", 12) + Pad("Ordinal", 10) +
                              "Leads nowhere\r\n" + Dashes() + "\r\n" +
                              "    " + Pad("RegOpenKeyExA", 66) + "603\r\n" + "    " + std::string(78, ' ') +
                              "16\r\n\r\n";
    EXPECT_NE(text.find(table), std::string::npos);
}

TEST(BoundImportsPart, NamesCountFromTheDirectoryStartWithForwarderReferences) {
    std::string text = ReportOf(BuildLoaderImage(ImageLayout::Pe32), kPartBoundImports);
    // Each name offset is added to the directory's RVA 0x300, so 0x20 names RVA 0x320; the
    // reference is nested under KERNEL32, and USER32 shows none.
    EXPECT_EQ(text, PartHead("BOUND IMPORT TABLE") +
                        "  The directory starts at RVA 0X300, where its names' offsets count from.\r\n\r\n" +
                        "  Descriptor 1\r\n\r\n" + FieldRow("    TimeDateStamp", "0X11111111", "1979-01-28 00:25:53 UTC") +
                        FieldRow("    OffsetModuleName", "0X20", "the name at RVA 0X320") +
                        FieldRow("    NumberOfModuleForwarderRefs", "1") + FieldRow("    name", "KERNEL32.dll") +
                        "    Forwarder references\r\n\r\n" + "      Forwarder reference 1\r\n\r\n" +
                        FieldRow("        TimeDateStamp", "0X22222222", "1988-02-24 00:51:46 UTC") +
                        FieldRow("        OffsetModuleName", "0X2d", "the name at RVA 0X32d") +
                        FieldRow("        Reserved", "0X0") + FieldRow("        name", "NTDLL.DLL") +
                        "  Descriptor 2\r\n\r\n" + FieldRow("    TimeDateStamp", "0X33333333", "1997-03-22 01:17:39 UTC") +
                        FieldRow("    OffsetModuleName", "0X37", "the name at RVA 0X337") +
                        FieldRow("    NumberOfModuleForwarderRefs", "0") + FieldRow("    name", "USER32.dll") +
                        "    Forwarder references\r\n\r\n" + "      none\r\n\r\n" + Equals());
}

TEST(TlsPart, CallbackOutsideTheImageGetsARemark) {
    PeBuilder b = LoaderBuilder(ImageLayout::Pe32);
    // Overwrites the first two callback slots: 0x1000 lies below ImageBase 0x10000000, and
    // 0x10009000 reduces to RVA 0x9000, which the test expects outside every section.
    b.PutU32(LoaderRvas::kCallbacks, 0x1000);                // below ImageBase
    b.PutU32(LoaderRvas::kCallbacks + 4, 0x10000000 + 0x9000);  // in no section
    std::string text = ReportOf(b.Build(), kPartTls);
    EXPECT_NE(text.find(FieldRow("    Callback 1", "0X1000", "below ImageBase")), std::string::npos);
    EXPECT_NE(text.find(FieldRow("    Callback 2", "0X10009000", "RVA 0X9000 outside every section")), std::string::npos);
}

TEST(LoaderParts, ImagesWithoutTheDirectoriesSaySo) {
    // The bare sample image has none of the four directory entries, and each part says so in text
    // and as {"present":false} in JSON.
    std::string text = ReportOf(BuildSampleImage(), kLoaderParts);
    for (const char* line : {"  The image has no TLS directory: its data directory entry's VirtualAddress is 0.\r\n",
                             "  The image has no load configuration: its data directory entry's VirtualAddress is 0.\r\n",
                             "  The image has no delay-load imports: its data directory entry's VirtualAddress is 0.\r\n",
                             "  The image has no bound imports: its data directory entry's VirtualAddress is 0.\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    rapidjson::Document json = JsonOf(BuildSampleImage(), kLoaderParts);
    for (const char* part : {"/tls", "/load_config", "/delay_imports", "/bound_imports"})
        EXPECT_EQ(JsonAt(json, part), "{\"present\":false}") << part;
}

// Each hostile shape ends with a whole report whose cut is marked where
// it happened: a line in the text, "truncated": true in JSON.
TEST(LoaderParts, HostileShapesEndWithTheCutMarked) {
    // Each case pairs an image name with its text mark and the JSON object whose truncated flag
    // must be true.
    const struct {
        const char* name;
        const char* textMark;
        const char* jsonMark;  // the object marked truncated: the part when its own list was cut
    } kCases[] = {
        {"loader-callbacks-endless.dll", "[truncated: the callback array: cut at 3000 entries]", "/tls"},
        {"loader-pe32-unterminated-callbacks.dll", "[truncated: the callback array: the file ends inside it]",
         "/tls"},
        {"loader-tls-directory-cut.dll", "[truncated: the TLS directory: the file ends inside it]", "/tls"},
        {"loader-config-cut.dll", "[truncated: the load configuration: the file ends inside it]", "/load_config"},
        {"loader-config-sizes-and-counts-huge.dll",
         "[truncated: the table of SafeSEH handlers: the file ends inside it]", "/load_config"},
        {"loader-delay-unterminated.dll",
         "[truncated: the descriptor array: no all-zero record within the directory's Size]", "/delay_imports"},
        {"loader-delay-descriptors-endless.dll", "[truncated: the descriptor array: cut at 4096 entries]",
         "/delay_imports"},
        {"loader-delay-thunks-endless.dll", "[truncated: the import name table: cut at 65536 entries]",
         "/delay_imports/descriptors/0"},
        {"loader-bound-references-past-directory.dll",
         "[truncated: the forwarder references: no all-zero record within the directory's Size]",
         "/bound_imports/descriptors/0"},
        {"loader-bound-unterminated.dll",
         "[truncated: the descriptor array: no all-zero record within the directory's Size]", "/bound_imports"},
        {"loader-bound-nowhere.dll", "[truncated: the descriptor array: in no section, nor in the headers]", "/bound_imports"},
        {"loader-bound-endless.dll", "[truncated: the forwarder references: cut at 4096 entries]",
         "/bound_imports/descriptors/15"},
    };
    // Names are looked up in both lists because the unterminated-callbacks image comes from
    // LoaderCheckImages; a misspelled name leaves image empty, and the ASSERT stops that case.
    std::vector<CorpusFile> images = HostileLoaderImages();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes image;
        for (const CorpusFile& file : images)
            if (file.name == c.name) image = file.bytes;
        for (const CorpusFile& file : LoaderCheckImages())
            if (file.name == c.name) image = file.bytes;
        ASSERT_FALSE(image.empty());
        RunResult result;
        std::string text = ReportOf(image, kLoaderParts, &result);
        // A cut structure must not stop the run: the whole report is still written.
        EXPECT_EQ(result.status, RunStatus::Written);
        EXPECT_NE(text.find(c.textMark), std::string::npos);
        rapidjson::Document json = JsonOf(image, kLoaderParts);
        ASSERT_FALSE(json.HasParseError());
        // The top-level flag stays false; only the cut object carries it. For
        // loader-bound-endless, each 0x01 record claims 257 references, so a descriptor and its
        // references span 258 records; 15 descriptors take 3,870, and the 4096-entry cut falls
        // inside descriptor 15's references.
        EXPECT_FALSE(json["truncated"].GetBool());
        EXPECT_EQ(JsonAt(json, (std::string(c.jsonMark) + "/truncated").c_str()), "true");
    }
}

}  // namespace
}  // namespace tabrix::testing
