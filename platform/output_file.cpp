// The parts of the replacing write that are the same on every system.
#include "platform/output_file.h"

#include <atomic>
#include <cstdio>
#include <random>

namespace tabrix::platform {

std::string FolderOf(const std::string& path) { return std::string(FolderPart(path)); }

std::string TemporaryNameIn(const std::string& folder) {
    // A short fixed-length name: the target's own name may already be as
    // long as the system allows, so the temporary name is not made from it.
    static std::atomic<uint64_t> counter{std::random_device{}()};
    static const uint64_t seed = (static_cast<uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
    uint64_t value = (counter.fetch_add(0x9E3779B97F4A7C15ull) ^ seed) * 0xBF58476D1CE4E5B9ull;
    char name[40];
    std::snprintf(name, sizeof name, ".tabrix-%016llx.tmp", static_cast<unsigned long long>(value));
    return folder + name;
}

}  // namespace tabrix::platform
