// Each part's JSON when the image lacks its structure: exactly
// {"present": false}, in both layouts, from a small built image with one
// section and no data directory. A part whose structure every image has
// (its headers, or what the part computes from the file) says so in its
// row and is present there. Every part of the report has a row, so a new
// part states its absent form here.
#include <gtest/gtest.h>

#include <string>

#include "report/part_table.h"
#include "tests/part_test_support.h"

namespace tabrix {
namespace {

using testing::Bytes;
using testing::JsonAt;
using testing::JsonOf;
using testing::PeBuilder;

enum class Absent { Possible, Never };

struct AbsentRow {
    const char* name;  // as -s takes it
    Absent absent;
};

constexpr AbsentRow kAbsentRows[] = {
    {"info", Absent::Never},
    {"dos", Absent::Never},
    {"file", Absent::Never},
    {"optional", Absent::Never},
    {"sections", Absent::Never},
    {"exports", Absent::Possible},
    {"imports", Absent::Possible},
    {"resources", Absent::Possible},
    {"version", Absent::Possible},
    {"manifest", Absent::Possible},
    {"debug", Absent::Possible},
    {"rich", Absent::Possible},
    {"checksum", Absent::Never},
    {"certificates", Absent::Possible},
    {"clr", Absent::Possible},
    {"tls", Absent::Possible},
    {"loadconfig", Absent::Possible},
    {"delayimports", Absent::Possible},
    {"boundimports", Absent::Possible},
    {"relocations", Absent::Possible},
    {"exceptions", Absent::Possible},
    {"sectioninfo", Absent::Never},
    {"symbols", Absent::Possible},
    {"overlay", Absent::Never},
    {"hashes", Absent::Never},
    {"signature", Absent::Possible},
};

// One code section, no directory, no Rich header, nothing after the last
// section.
Bytes BareImage(ImageLayout layout) {
    PeBuilder builder(layout);
    builder.AddSection(".text", 0x1000, 0x60000020).data.assign(0x30, 0xC3);
    return builder.Build();
}

const AbsentRow* RowOf(std::string_view name) {
    for (const AbsentRow& row : kAbsentRows)
        if (row.name == name) return &row;
    return nullptr;
}

TEST(AbsentParts, EachPartLackingItsStructureIsPresentFalseAndNothingMore) {
    for (ImageLayout layout : {ImageLayout::Pe32, ImageLayout::Pe32Plus}) {
        Bytes image = BareImage(layout);
        for (const ReportPart& part : ReportPartTable()) {
            SCOPED_TRACE(std::string(part.name) + (layout == ImageLayout::Pe32 ? " (PE32)" : " (PE32+)"));
            const AbsentRow* row = RowOf(part.name);
            ASSERT_NE(row, nullptr) << "no row for the part";
            rapidjson::Document document = JsonOf(image, part.bit, LayoutChoice::Auto);
            std::string key(part.heading.key);
            if (row->absent == Absent::Possible) {
                EXPECT_EQ(JsonAt(document, ("/" + key).c_str()), "{\"present\":false}");
                continue;
            }
            // Always there: "present": true, the object's first key.
            ASSERT_TRUE(document.HasMember(key.c_str()));
            const rapidjson::Value& object = document[key.c_str()];
            ASSERT_TRUE(object.IsObject());
            ASSERT_GT(object.MemberCount(), 1u);
            EXPECT_STREQ(object.MemberBegin()->name.GetString(), "present");
            EXPECT_TRUE(object.MemberBegin()->value.IsTrue());
        }
    }
}

}  // namespace
}  // namespace tabrix
