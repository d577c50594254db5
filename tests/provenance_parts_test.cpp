// The debug, rich, checksum, certificates and clr parts beyond their
// golden texts: the JSON document, the PE32+ reading, checksums held
// against pefile's, and the hostile shapes of each ending cleanly with
// their stop marked in both formats.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <string>

#include "report/report_parts.h"
#include "report/part_table.h"
#include "tests/provenance_images.h"
#include "tests/test_support.h"

namespace tabrix::testing {
namespace {

constexpr uint32_t kProvenanceParts = kPartDebug | kPartRich | kPartChecksum | kPartCertificates | kPartClr;

std::string JsonOf(const Bytes& image, uint32_t sections, LayoutChoice layout = LayoutChoice::Pe32) {
    return ReportOf(image, sections, layout, nullptr, "image.dll", ReportFormat::Json);
}

// The document from its "layout" on: the file's path lies in a scratch folder.
std::string FromLayout(const std::string& json) {
    size_t at = json.find("\"layout\"");
    return at == std::string::npos ? json : json.substr(at);
}

TEST(ProvenanceParts, JsonDocumentWhole) {
    const std::string expected =
        R"("layout":"pe32","debug_directory":{"present":true,"entries":[)"
        R"({"Characteristics":0,"TimeDateStamp":1247528463,"TimeDateStamp_iso":"2009-07-13T23:41:03Z","MajorVersion":0,"MinorVersion":0,"Type":2,)"
        R"("Type_name":"CODEVIEW","SizeOfData":44,"AddressOfRawData":16480,"PointerToRawData":2656,)"
        R"("codeview":{"CvSignature":"RSDS","Guid":"00112233-4455-6677-8899-AABBCCDDEEFF","Age":3,)"
        R"("PdbFileName":"C:\\build\\sample.pdb"}},)"
        R"({"Characteristics":0,"TimeDateStamp":1247528463,"TimeDateStamp_iso":"2009-07-13T23:41:03Z","MajorVersion":0,"MinorVersion":0,"Type":2,)"
        R"("Type_name":"CODEVIEW","SizeOfData":27,"AddressOfRawData":16544,"PointerToRawData":2720,)"
        R"("codeview":{"CvSignature":"NB10","Offset":0,"Signature":1247528463,"Age":2,"PdbFileName":"sample.pdb"}},)"
        R"({"Characteristics":0,"TimeDateStamp":1247528463,"TimeDateStamp_iso":"2009-07-13T23:41:03Z","MajorVersion":0,"MinorVersion":0,"Type":12,)"
        R"("Type_name":"VC_FEATURE","SizeOfData":20,"AddressOfRawData":16592,"PointerToRawData":2768,)"
        R"("payload":"000000001000000010000000000000000f000000"}]},)"
        R"("rich_header":{"present":true,"offset":128,"key":2329177058,"checksum_computed":2329177058,"entries":[)"
        R"({"ProductId":260,"BuildNumber":31332,"Count":12,"ProductId_name":"Utc1900_C","toolset":)" "\"Visual Studio 2015 or later (14.x)\"},"
        R"({"ProductId":261,"BuildNumber":31332,"Count":30,"ProductId_name":"Utc1900_CPP","toolset":)" "\"Visual Studio 2015 or later (14.x)\"},"
        R"({"ProductId":258,"BuildNumber":31396,"Count":1,"ProductId_name":"Linker1400","toolset":)" "\"Visual Studio 2015 or later (14.x)\"}]},"
        R"("checksum":{"present":true,"CheckSum":0,"computed":53159},)"
        R"("certificates":{"present":true,"entries":[{"offset":3584,"dwLength":21,"wRevision":512,"wRevision_name":"WIN_CERT_REVISION_2_0",)"
        R"("wCertificateType":2,"wCertificateType_name":"WIN_CERT_TYPE_PKCS_SIGNED_DATA"},)"
        R"({"offset":3608,"dwLength":16,"wRevision":512,"wRevision_name":"WIN_CERT_REVISION_2_0",)"
        R"("wCertificateType":1,"wCertificateType_name":"WIN_CERT_TYPE_X509"}]},)"
        R"("clr_header":{"present":true,"cb":72,"MajorRuntimeVersion":2,"MinorRuntimeVersion":5,)"
        R"("MetaData":{"VirtualAddress":20552,"Size":64},"Flags":9,)"
        R"("Flags_flags":["COMIMAGE_FLAGS_ILONLY","COMIMAGE_FLAGS_STRONGNAMESIGNED"],"EntryPointToken":100663297,)"
        R"("Resources":{"VirtualAddress":0,"Size":0},"StrongNameSignature":{"VirtualAddress":20736,"Size":128},)"
        R"("CodeManagerTable":{"VirtualAddress":0,"Size":0},"VTableFixups":{"VirtualAddress":0,"Size":0},)"
        R"("ExportAddressTableJumps":{"VirtualAddress":0,"Size":0},"ManagedNativeHeader":{"VirtualAddress":0,"Size":0},)"
        R"("metadata_version":"v4.0.30319"},"truncated":false})";
    EXPECT_EQ(FromLayout(JsonOf(ProvenanceImage(), kProvenanceParts)), expected + "\n");
}

// The x86_64 build of the same image, read in its own layout, finds the
// same structures through the PE32+ data directories.
TEST(ProvenanceParts, Pe32PlusReadingShowsTheSameStructures) {
    const uint32_t parts = kPartDebug | kPartRich | kPartCertificates | kPartClr;
    EXPECT_EQ(ReportOf(ProvenanceImage(ImageLayout::Pe32Plus), parts, LayoutChoice::Auto),
              ReportOf(ProvenanceImage(), parts));
}

// The computed checksums as pefile's generate_checksum() gives them for
// the same bytes (an odd length among them: the last byte pads to a word).
TEST(ChecksumPart, AgreesWithPefile) {
    Bytes odd = ProvenanceImage();
    odd.push_back(0x5A);
    const struct {
        const char* name;
        Bytes image;
        LayoutChoice layout;
        uint32_t pefile;
    } cases[] = {
        {"provenance", ProvenanceImage(), LayoutChoice::Pe32, 0xCFA7},
        {"odd length", odd, LayoutChoice::Pe32, 0xD002},
        {"pe32+", ProvenanceImage(ImageLayout::Pe32Plus), LayoutChoice::Auto, 0xA671},
        {"sample", BuildSampleImage(), LayoutChoice::Pe32, 0xD67A},
    };
    for (const auto& c : cases) {
        std::string json = JsonOf(c.image, kPartChecksum, c.layout);
        EXPECT_NE(json.find("\"computed\":" + std::to_string(c.pefile) + "}"), std::string::npos) << c.name << json;
    }
}

TEST(ProvenanceParts, NotInTheDefaultReportButInFull) {
    Bytes image = ProvenanceImage();
    for (const char* banner : {"DEBUG DIRECTORY", "RICH HEADER", "CHECKSUM", "CERTIFICATES", "CLR HEADER"}) {
        EXPECT_EQ(ReportOf(image, kDefaultParts).find(banner), std::string::npos) << banner;
        EXPECT_NE(ReportOf(image, FullReportMask()).find(banner), std::string::npos) << banner;
    }
}

TEST(ProvenanceParts, ImagesWithoutTheStructuresSaySo) {
    std::string text = ReportOf(BuildSampleImage(), kProvenanceParts);
    for (const char* line : {"The image has no debug directory.", "The image has no Rich header before e_lfanew.",
                             "The image has no certificate table.",
                             "The image has no CLR header: it is not a .NET image."})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_NE(JsonOf(BuildSampleImage(), kProvenanceParts).find(R"("debug_directory":{"present":false},"rich_header":{"present":false})"),
              std::string::npos);
}

// A Rich header behind e_lfanew is not the linker's: it is not sought there.
TEST(RichPart, SoughtOnlyBeforeLfanew) {
    Bytes image = ProvenanceImage();
    std::copy(image.begin() + 0x80, image.begin() + kProvenanceLfanew, image.begin() + 0x480);
    std::fill(image.begin() + 0x80, image.begin() + kProvenanceLfanew, 0);
    EXPECT_NE(ReportOf(image, kPartRich).find("The image has no Rich header before e_lfanew."), std::string::npos);
}

// Each hostile shape: the text holds its line, and the JSON document is
// whole JSON that marks the cut where the text does.
TEST(ProvenanceParts, HostileShapesEndCleanlyWithTheStopMarked) {
    for (const ProvenanceCase& c : HostileProvenanceCases()) {
        std::string text = ReportOf(c.bytes, kProvenanceParts);
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.name;
        std::string json = JsonOf(c.bytes, kProvenanceParts);
        rapidjson::Document document;
        document.Parse(json.c_str(), json.size());
        ASSERT_FALSE(document.HasParseError()) << c.name;
        EXPECT_FALSE(document["truncated"].GetBool()) << c.name;
        bool cut = text.find("[truncated:") != std::string::npos;
        EXPECT_EQ(json.find("truncated\":true") != std::string::npos, cut) << c.name;
    }
}

// A list part cut short says so on the part, whose list it is.
TEST(DebugPart, EntryCapMarkedOnThePart) {
    for (const ProvenanceCase& c : HostileProvenanceCases()) {
        if (c.name != "debug-size-huge") continue;
        rapidjson::Document document;
        std::string json = JsonOf(c.bytes, kPartDebug);
        document.Parse(json.c_str(), json.size());
        const rapidjson::Value& part = document["debug_directory"];
        ASSERT_TRUE(part.HasMember("truncated") && part["truncated"].GetBool()) << json.substr(0, 200);
        EXPECT_EQ(part["entries"].Size(), 256u);
    }
}

}  // namespace
}  // namespace tabrix::testing
