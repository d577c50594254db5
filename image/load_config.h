// The load configuration (IMAGE_LOAD_CONFIG_DIRECTORY32/64): its fields as
// far as the image holds them, and the SafeSEH handler table and the
// Control Flow Guard function table it points to. Dynamic relocation
// tables are not walked.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/address_space.h"
#include "image/struct_fields.h"

namespace tabrix {

// The most entries listed of each table; a count past it, or past the
// bytes present, ends the listing there.
constexpr uint64_t kMaxLoadConfigTableEntries = 1u << 18;

// The directory Size the PE format asks of x86 images for the sake of
// Windows XP: a version check, behind which the structure's own Size
// tells how far it reaches.
constexpr uint32_t kLegacyX86LoadConfigSize = 64;

// A table of RVAs the load configuration points to.
struct RvaTable {
    bool listed = false;  // its address and count are among the fields read, both not 0
    uint64_t count = 0;   // as stored
    uint32_t stride = 4;  // bytes per entry
    std::vector<uint32_t> rvas;
    WalkEnd end = WalkEnd::Complete;
};

struct LoadConfig {
    bool present = false;  // the data directory's VirtualAddress is not 0
    WalkEnd directoryEnd = WalkEnd::Complete;  // NotMapped, or FileEnd when bytes are missing
    uint32_t directorySize = 0;                // the data directory's Size
    bool sizeRead = false;                     // the structure's own Size arrived
    uint32_t size = 0;
    // The bytes the fields are read within: the lesser of the two sizes,
    // or the structure's Size behind a directory Size of 64 in PE32.
    uint32_t extent = 0;
    bool legacyDirectorySize = false;
    uint32_t bytesPresent = 0;  // of the extent, the bytes the file holds
    std::vector<FieldValue> fields;
    RvaTable seHandlers;
    RvaTable guardCfFunctions;
};

// The fields in the layout read.
std::span<const StructField> LoadConfigFields(const CImageFile& image);

LoadConfig ReadLoadConfig(const CImageFile& image);

}  // namespace tabrix
