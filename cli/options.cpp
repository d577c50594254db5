// Option parsing: one table of options, from which getopt_long's tables and
// the usage text's option lines are made.
#include "cli/options.h"

#include "image/file_digests.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "image/authenticode.h"
#include "platform/file_checks.h"
#include "report/part_table.h"

namespace tabrix::cli {

namespace {

// An option's id is its short letter; an option with a long name only
// takes an id from kFirstLongOnly on.
enum OptionId : int {
    kOptionOutput = 'o',
    kOptionOutputDir = 'd',
    kOptionKeepExtension = 'k',
    kOptionVerbose = 'v',
    kOptionSections = 's',
    kOptionHelp = 'h',
    kOptionVersion = 'V',
    kOptionFormat = 256,
    kOptionLayout = 257,
    kOptionFsync = 258,
    kOptionTrustStore = 259,
    kOptionJobs = 'j',
    kOptionRecursive = 'r',
    kOptionFollow = 260,
    kOptionFilesFrom = 261,
    kOptionNull = '0',
    kOptionQuiet = 'q',
};
constexpr int kFirstLongOnly = 256;
constexpr unsigned long kMostJobs = 1024;

struct OptionEntry {
    int id;
    const char* name;   // the long name, without "--"
    const char* value;  // the value's name in the usage text; nullptr: takes no value
    const char* help;   // its lines in the usage text, '\n' between them
};

// Every option, in the order the usage text lists them. Adding an option is
// one entry here and one case in ApplyOption.
constexpr OptionEntry kOptionTable[] = {
    {kOptionOutput, "output", "PATH",
     "write the report to PATH (one IMAGE only), or with '-' each report\n"
     "to standard output, one after another, each text report opened by a\n"
     "banner naming its image when there are several;\n"
     "without it each report goes beside its image, named IMAGE.txt\n"
     "(IMAGE.json) with the image's extension replaced"},
    {kOptionOutputDir, "output-dir", "DIR", "write each report into DIR under that name instead"},
    {kOptionKeepExtension, "keep-extension", nullptr,
     "name each report IMAGE.dll.txt: keep the image's extension, so that\n"
     "a.dll and a.tlb get reports of their own"},
    {kOptionFormat, "format", "FORMAT",
     "text (the default) or json: one JSON document per image;\n"
     "several images with '-o -' give JSON Lines, a document a line"},
    {kOptionSections, "sections", "LIST",
     "comma list of info,dos,file,optional,sections,exports,imports\n"
     "or all (the default: those seven); optional parts, each by name:"},
    {kOptionLayout, "layout", "LAYOUT",
     "auto (the default): read each image in the layout its Magic names,\n"
     "as the Windows loader does; pe32: read every image in the PE32 layout"},
    {kOptionRecursive, "recursive", nullptr,
     "walk each folder given for PE files (files that start with MZ, by\n"
     "any name); with -d each report's path below DIR mirrors its image's\n"
     "below the folder given"},
    {kOptionFollow, "follow", nullptr, "follow links met while walking folders (not followed by default)"},
    {kOptionFilesFrom, "files-from", "FILE",
     "report on the images listed in FILE too, one path a line ('-' reads\n"
     "the list from standard input)"},
    {kOptionNull, "null", nullptr, "the list's paths end with NUL instead (find -print0)"},
    {kOptionJobs, "jobs", "N",
     "report on N images at once (default: one per core this process may\n"
     "use); every output is the same for any N, in the images' order"},
    {kOptionQuiet, "quiet", nullptr, "no progress line on a terminal, no summary line after several images"},
    {kOptionFsync, "fsync", nullptr,
     "put each report file on the disk before it takes its name, so that\n"
     "a power loss leaves the old report or the new one (slower)"},
    {kOptionTrustStore, "trust-store", "FILE|DIR",
     "judge the signature part's certificate chains against the PEM\n"
     "certificates in FILE or in DIR's files; without it no trust is judged"},
    {kOptionVerbose, "verbose", nullptr, "say on standard error where each report went"},
    {kOptionHelp, "help", nullptr, "show this text"},
    {kOptionVersion, "version", nullptr, "show the version"},
};

constexpr char kUsageHead[] =
    "Usage: tabrix [OPTIONS] IMAGE...\n"
    "Write a plain-text (or JSON) report of the headers of each Windows image (PE32 or PE32+ EXE or DLL).\n"
    "\n";
// "Exit status:" on a line of its own heads the manual page's EXIT STATUS.
constexpr char kUsageTail[] =
    "\n"
    "Exit status:\n"
    "  0  every report written\n"
    "  1  a usage error, an output folder that cannot take reports, images with one output,\n"
    "     or an output that is an image (every other report is written)\n"
    "  2  an image could not be loaded, or changed while it was read\n"
    "  3  a report could not be written, or was cut at its size ceiling\n";
constexpr size_t kHelpColumn = 24;

// names joined by commas after head, wrapped at the usage text's width
// under the help column; each line but the last ends in a comma.
std::string WrappedNames(std::string_view head, const std::vector<std::string_view>& names) {
    constexpr size_t kWidth = 88;
    std::string lines;
    std::string line(kHelpColumn, ' ');
    line += head;
    bool first = true;
    for (std::string_view name : names) {
        if (!first && line.size() + name.size() + 1 > kWidth) {
            lines += line + ",\n";
            line.assign(kHelpColumn, ' ');
        } else if (!first) {
            line += ',';
        }
        line += name;
        first = false;
    }
    return lines + line;
}

// The optional parts' names, what full selects, and the JSON keys that
// -s takes as well, where a part's key is not its name.
std::string OptionalPartLines() {
    std::vector<std::string_view> names;
    for (const ReportPart& part : OptionalPartTable()) names.push_back(part.name);
    std::vector<std::string_view> keys;
    for (const ReportPart& part : ReportPartTable())
        if (part.heading.key != part.name) keys.push_back(part.heading.key);
    std::string indent(kHelpColumn, ' ');
    // What full means, behind the names it takes in; what this build's
    // signature and hashes parts leave out, when they leave out anything.
    std::string lines = WrappedNames({}, names) + ";\n" + indent + "full: all and every optional part;\n" +
                        WrappedNames("or a part by its JSON key, where that differs: ", keys) + "\n";
    if (!AuthenticodeAvailable())
        lines += indent + "(this build's signature part decodes nothing: no OpenSSL)\n";
    if (std::string leftOut = HashesLeftOutByThisBuild(); !leftOut.empty())
        lines += indent + "(hashes leaves out ssdeep: " + leftOut + ")\n";
    return lines;
}

bool HasShortName(const OptionEntry& entry) { return entry.id < kFirstLongOnly; }

const OptionEntry* FindOption(int id) {
    for (const OptionEntry& entry : kOptionTable)
        if (entry.id == id) return &entry;
    return nullptr;
}

// "--output (-o)" or "--layout": how a message names an option.
std::string OptionName(const OptionEntry& entry) {
    std::string name = std::string("--") + entry.name;
    if (HasShortName(entry)) name += std::string(" (-") + static_cast<char>(entry.id) + ")";
    return name;
}

bool ApplyOption(int id, const char* value, Options& options, std::string& error) {
    switch (id) {
        case kOptionOutput:
            if (*value == '\0') {
                error = "the output path is empty";
                return false;
            }
            // Standard output by any of its names goes out as '-' does.
            options.output = platform::NamesStandardOutput(value) ? "-" : value;
            options.outputGiven = true;
            return true;
        case kOptionOutputDir:
            if (*value == '\0') {
                error = "the output folder is empty";
                return false;
            }
            options.outputDir = value;
            return true;
        case kOptionSections: {
            std::string unknown;
            if (!ParsePartList(value, options.sections, &unknown)) {
                // The name at fault, and the list only when it holds more.
                error = unknown.empty() ? "an empty section name" : "unknown section '" + unknown + "'";
                if (std::strchr(value, ',') != nullptr) error += std::string(" in '") + value + "'";
                return false;
            }
            return true;
        }
        case kOptionFormat:
            if (std::strcmp(value, "text") == 0) {
                options.format = ReportFormat::Text;
            } else if (std::strcmp(value, "json") == 0) {
                options.format = ReportFormat::Json;
            } else {
                error = std::string("unknown format '") + value + "' (text or json)";
                return false;
            }
            return true;
        case kOptionLayout:
            if (!ParseLayoutName(value, options.layout)) {
                error = std::string("unknown layout '") + value + "' (pe32 or auto)";
                return false;
            }
            return true;
        case kOptionTrustStore:
            if (*value == '\0') {
                error = "the trust store is empty";
                return false;
            }
            options.trustStore = value;
            return true;
        case kOptionKeepExtension:
            options.keepExtension = true;
            return true;
        case kOptionVerbose:
            options.verbose = true;
            return true;
        case kOptionFsync:
            options.fsync = true;
            return true;
        case kOptionJobs: {
            char* end = nullptr;
            errno = 0;
            unsigned long count = std::strtoul(value, &end, 10);
            // A bound well past any machine's cores keeps the threads' stacks
            // and the waiting results small.
            if (*value < '0' || *value > '9' || *end != '\0' || errno != 0 || count < 1 || count > kMostJobs) {
                error = std::string("the number of jobs '") + value + "' is not a whole number from 1 to " +
                        std::to_string(kMostJobs);
                return false;
            }
            options.jobs = static_cast<unsigned>(count);
            return true;
        }
        case kOptionRecursive:
            options.recursive = true;
            return true;
        case kOptionFollow:
            options.follow = true;
            return true;
        case kOptionFilesFrom:
            if (*value == '\0') {
                error = "the list file's path is empty";
                return false;
            }
            options.filesFrom = value;
            return true;
        case kOptionNull:
            options.nulSeparated = true;
            return true;
        case kOptionQuiet:
            options.quiet = true;
            return true;
        case kOptionHelp:
            options.help = true;
            return true;
        case kOptionVersion:
            options.version = true;
            return true;
    }
    error = "unhandled option";
    return false;
}

// getopt_long answered '?': an unknown option, one whose value is missing,
// or "--name=VALUE" for an option that takes none.
std::string DescribeBadOption(char* const* args) {
    const OptionEntry* entry = optopt != 0 ? FindOption(optopt) : nullptr;
    if (entry) return "option " + OptionName(*entry) + (entry->value ? " needs a value" : " takes no value");
    if (optopt != 0) return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
    // A long option that is unknown or an ambiguous prefix; getopt_long has
    // stepped past it.
    return std::string("unknown or ambiguous option '") + args[optind - 1] + "'";
}

}  // namespace

bool ParsePartList(const std::string& list, uint32_t& mask, std::string* unknown) {
    mask = 0;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        bool known = false;
        if (const ReportPart* part = FindReportPart(name)) {
            mask |= part->bit;
            known = true;
        }
        if (name == "all") {
            mask |= kDefaultParts;
            known = true;
        }
        if (name == "full") {
            mask |= FullReportMask();
            known = true;
        }
        if (!known) {
            if (unknown) *unknown = name;
            return false;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

bool ParseLayoutName(const std::string& name, LayoutChoice& layout) {
    if (name == "pe32") {
        layout = LayoutChoice::Pe32;
    } else if (name == "auto") {
        layout = LayoutChoice::Auto;
    } else {
        return false;
    }
    return true;
}

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
    // A leading '-' hands every image back in place, in order, whatever
    // POSIXLY_CORRECT says; images after "--" stay in args from optind on.
    std::string shortOptions = "-";
    std::vector<option> longOptions;
    for (const OptionEntry& entry : kOptionTable) {
        longOptions.push_back({entry.name, entry.value ? required_argument : no_argument, nullptr, entry.id});
        if (!HasShortName(entry)) continue;
        shortOptions += static_cast<char>(entry.id);
        if (entry.value) shortOptions += ':';
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
    // getopt_long may reorder the pointers, never the strings they point to.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
    args.push_back(nullptr);

    opterr = 0;  // the messages are ours, followed by the usage text
    optind = 0;  // 0 starts a fresh scan in glibc and in MinGW-w64
    int id;
    while ((id = getopt_long(argc, args.data(), shortOptions.c_str(), longOptions.data(), nullptr)) != -1) {
        if (id == 1) {
            options.images.emplace_back(optarg);
        } else if (id == '?') {
            error = DescribeBadOption(args.data());
            return false;
        } else if (!ApplyOption(id, optarg, options, error)) {
            return false;
        }
    }
    for (int i = optind; i < argc; ++i) options.images.emplace_back(args[i]);

    if (options.help || options.version) return true;
    if (options.images.empty() && options.filesFrom.empty()) {
        error = "no image given";
        return false;
    }
    if (options.nulSeparated && options.filesFrom.empty()) {
        error = "--null (-0) says how the list of --files-from is separated, and no list is given";
        return false;
    }
    if (options.outputGiven && !options.outputDir.empty()) {
        error = "--output and --output-dir exclude each other";
        return false;
    }
    // Several reports go to standard output one after another (JSON
    // Lines for JSON); a file takes one.
    if (options.outputGiven && options.output != "-" && options.images.size() > 1) {
        error = kOneImageOnly;
        return false;
    }
    return true;
}

const char kOneImageOnly[] = "--output takes one image only (or '-' for standard output)";

std::string UsageText() {
    std::string text = kUsageHead;
    for (const OptionEntry& entry : kOptionTable) {
        std::string line = "  ";
        line += HasShortName(entry) ? std::string("-") + static_cast<char>(entry.id) + ", " : std::string(4, ' ');
        line += std::string("--") + entry.name;
        if (entry.value) line += std::string(" ") + entry.value;
        line += line.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - line.size(), ' ')
                                                : "\n" + std::string(kHelpColumn, ' ');
        for (std::string_view help = entry.help;;) {
            size_t end = help.find('\n');
            line += help.substr(0, end);
            line += '\n';
            if (end == std::string_view::npos) break;
            help.remove_prefix(end + 1);
            line += std::string(kHelpColumn, ' ');
        }
        text += line;
        if (entry.id == kOptionSections) text += OptionalPartLines();
    }
    return text + kUsageTail;
}

}  // namespace tabrix::cli
