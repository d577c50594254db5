#include "cli/image_walk.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>

#include "platform/file_api.h"
#include "platform/file_checks.h"
#include "platform/input_bytes.h"
#include "platform/path_text.h"

namespace tabrix::cli {

namespace {

namespace fs = std::filesystem;

// A PE file starts with the DOS header's "MZ", whatever it is named. A
// file that cannot be opened is kept: its run says why.
bool StartsLikeAnImage(const std::string& path) {
    platform::File file = platform::File::OpenForReading(path.c_str());
    if (!file.IsOpen()) return true;
    char magic[2] = {};
    return file.Read(magic, sizeof magic) == sizeof magic && magic[0] == 'M' && magic[1] == 'Z';
}

class FolderWalk {
public:
    FolderWalk(const WalkRules& rules, std::vector<ImageEntry>& images, std::vector<std::string>& failures)
        : m_rules(rules), m_images(images), m_failures(failures) {}

    void Walk(const std::string& folder, const std::string& subfolder) {
        // A folder reached twice (a link back up, or two links to one
        // folder) is walked once.
        platform::FileId id;
        if (platform::IdentifyFile(folder.c_str(), id) && !m_seen.insert(id).second) return;
        std::vector<std::string> names;
        std::error_code error;
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
            names.push_back(entry->path().filename().string());
        if (error) {
            m_failures.push_back(folder + ": cannot read this folder: " + error.message());
            return;
        }
        // Name order, byte by byte: the same order on every run, so the
        // reports on standard output come out alike.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            std::string path = platform::JoinPath(folder, name);
            std::error_code statusError;
            fs::file_status status = fs::symlink_status(path, statusError);
            if (fs::is_symlink(status)) {
                if (!m_rules.follow) continue;
                status = fs::status(path, statusError);
            }
            if (fs::is_directory(status))
                Walk(path, subfolder + name + platform::kPathSeparator);
            else if (fs::is_regular_file(status) && StartsLikeAnImage(path))
                m_images.push_back({path, subfolder});
        }
    }

private:
    const WalkRules& m_rules;
    std::vector<ImageEntry>& m_images;
    std::vector<std::string>& m_failures;
    std::set<platform::FileId> m_seen;
};

}  // namespace

void AddImages(const std::string& given, const WalkRules& rules, std::vector<ImageEntry>& images,
               std::vector<std::string>& failures) {
    std::error_code error;
    // "-" is standard input, never a folder of that name.
    if (rules.recursive && !platform::IsStandardInputName(given.c_str()) && fs::is_directory(fs::status(given, error))) {
        FolderWalk(rules, images, failures).Walk(given, "");
        return;
    }
    images.push_back({given, ""});
}

std::vector<std::string> SplitPathList(const std::string& text, bool nulSeparated) {
    char separator = nulSeparated ? '\0' : '\n';
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) paths.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

bool ReadWholeStream(std::FILE* file, std::string& text) {
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    return !std::ferror(file);
}

}  // namespace tabrix::cli
