#include "cli/options.h"

#include <cstring>

#include "image/image_file.h"

namespace tabrix::cli {

const char kUsage[] =
    "Usage: tabrix [OPTIONS] IMAGE...\n"
    "Write a plain-text report of the headers of each 32-bit Windows image (PE32 EXE or DLL).\n"
    "\n"
    "  -o, --output PATH     write the report to PATH (one IMAGE only; '-' for standard output);\n"
    "                        without it each report goes beside its image, named IMAGE.txt\n"
    "                        with the image's extension replaced\n"
    "  -s, --sections LIST   comma list of info,dos,file,optional,sections,exports,imports\n"
    "                        or all (the default)\n"
    "  -h, --help            show this text\n"
    "  -V, --version         show the version\n"
    "\n"
    "Exit status: 0 every report written; 1 usage error; 2 an image could not be loaded;\n"
    "3 a report could not be written (or was cut at its size ceiling).\n";

namespace {
struct SectionName {
    const char* name;
    uint32_t bit;
};

constexpr SectionName kSectionNames[] = {
    {"info", kSectionFileInformation}, {"dos", kSectionDosHeader},
    {"file", kSectionFileHeader},      {"optional", kSectionOptionalHeader},
    {"sections", kSectionSectionHeaders}, {"exports", kSectionExportTable},
    {"imports", kSectionImportTable},  {"all", kAllSections},
};

// Matches "--name", "--name=VALUE" or "-xVALUE"/"-x"; takes the value from
// the next argument when it is not attached.
bool TakeValue(const char* arg, const char* longName, char shortName, int argc,
               const char* const* argv, int& i, std::string& value, bool& matched,
               std::string& error) {
    matched = false;
    size_t longLength = std::strlen(longName);
    const char* attached = nullptr;
    if (std::strncmp(arg, longName, longLength) == 0 && (arg[longLength] == '\0' || arg[longLength] == '=')) {
        matched = true;
        if (arg[longLength] == '=') attached = arg + longLength + 1;
    } else if (arg[0] == '-' && arg[1] == shortName) {
        matched = true;
        if (arg[2] != '\0') attached = arg + 2;
    }
    if (!matched) return true;
    if (attached) {
        value = attached;
        return true;
    }
    if (i + 1 >= argc) {
        error = std::string("option '") + arg + "' needs a value";
        return false;
    }
    value = argv[++i];
    return true;
}
}  // namespace

bool ParseSectionList(const std::string& list, uint32_t& mask) {
    mask = 0;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        bool known = false;
        for (const SectionName& entry : kSectionNames) {
            if (name == entry.name) {
                mask |= entry.bit;
                known = true;
            }
        }
        if (!known) return false;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
    bool onlyImages = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (onlyImages || arg[0] != '-' || arg[1] == '\0') {
            options.images.emplace_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            onlyImages = true;
            continue;
        }
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            options.help = true;
            continue;
        }
        if (std::strcmp(arg, "-V") == 0 || std::strcmp(arg, "--version") == 0) {
            options.version = true;
            continue;
        }
        std::string value;
        bool matched = false;
        if (!TakeValue(arg, "--output", 'o', argc, argv, i, value, matched, error)) return false;
        if (matched) {
            if (value.empty()) {
                error = "the output path is empty";
                return false;
            }
            options.output = value;
            options.outputGiven = true;
            continue;
        }
        if (!TakeValue(arg, "--sections", 's', argc, argv, i, value, matched, error)) return false;
        if (matched) {
            if (!ParseSectionList(value, options.sections)) {
                error = "unknown section list '" + value + "'";
                return false;
            }
            continue;
        }
        error = std::string("unknown option '") + arg + "'";
        return false;
    }
    if (options.help || options.version) return true;
    if (options.images.empty()) {
        error = "no image given";
        return false;
    }
    if (options.outputGiven && options.images.size() > 1) {
        error = "--output takes one image only";
        return false;
    }
    return true;
}

}  // namespace tabrix::cli
