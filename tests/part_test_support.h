// For the tests of report parts: the JSON report of a built image, parsed,
// and the named hostile images of the layout parts.
#pragma once

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

#include "tests/layout_part_images.h"
#include "tests/test_support.h"

namespace tabrix::testing {

inline rapidjson::Document JsonOf(const Bytes& image, uint32_t parts, LayoutChoice layout = LayoutChoice::Pe32) {
    rapidjson::Document document;
    std::string json = ReportOf(image, parts, layout, nullptr, "image.dll", ReportFormat::Json);
    document.Parse(json.c_str(), json.size());
    EXPECT_FALSE(document.HasParseError()) << json;
    return document;
}

// The value at a JSON pointer, written compactly; "(none)" when there is none.
inline std::string JsonAt(const rapidjson::Value& document, const char* pointer) {
    const rapidjson::Value* value = rapidjson::Pointer(pointer).Get(document);
    if (!value) return "(none)";
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value->Accept(writer);
    return buffer.GetString();
}

// The bytes of the case of that name among cases (any list of records with
// a name and bytes); a missing name fails the calling test, so a renamed
// case cannot leave a test passing on nothing.
template <typename Cases>
Bytes CaseNamed(const Cases& cases, const std::string& name) {
    for (const auto& c : cases)
        if (c.name == name) return c.bytes;
    ADD_FAILURE() << "no case " << name;
    return {};
}

// The layout-part case of that name.
inline Bytes CaseNamed(const std::string& name) { return CaseNamed(LayoutPartCases(), name); }

}  // namespace tabrix::testing
