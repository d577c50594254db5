// Names of the product ids in Rich header entries, with their toolsets.
#pragma once

#include <cstdint>
#include <string_view>

namespace tabrix {

struct RichProduct {
    uint16_t id;
    std::string_view name;     // "Utc1900_CPP"
    std::string_view toolset;  // "Visual Studio 2015 or later (14.x)"; empty where none is known
};

// The product of id, or nullptr for an id the published lists do not name.
const RichProduct* FindRichProduct(uint32_t id);

}  // namespace tabrix
