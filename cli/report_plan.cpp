#include "cli/report_plan.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "app/report_run.h"
#include "platform/file_api.h"
#include "platform/file_checks.h"
#include "platform/output_file.h"

namespace tabrix::cli {

namespace {

// One key per place in the file system for paths that need not exist yet:
// the identity of the folder and the name in it, so that "./a.txt",
// "x/../a.txt" and a linked folder's "link/a.txt" meet. One look at each
// folder serves every path in it.
class Places {
public:
    std::string Of(const std::string& path) {
        std::string folder = platform::FolderOf(path);
        std::string name = path.substr(folder.size());
        auto [known, added] = m_folders.try_emplace(folder);
        if (added) known->second.exists = platform::IdentifyFile(folder.empty() ? "." : folder.c_str(), known->second.id);
        if (!known->second.exists || name.empty() || name == "." || name == "..") {
            // No such folder: the spelling is all there is to go by.
            std::error_code error;
            return "path " + Folded(std::filesystem::absolute(path, error).lexically_normal().string());
        }
        const platform::FileId& id = known->second.id;
        return "in " + std::to_string(id.device) + ":" + std::to_string(id.index) + ":" +
               std::to_string(id.indexHigh) + " " + Folded(name);
    }

private:
    struct Folder {
        bool exists = false;
        platform::FileId id;
    };

    static std::string Folded(std::string text) {
#ifdef _WIN32
        // Windows file names do not tell case apart.
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
#endif
        return text;
    }

    std::map<std::string, Folder> m_folders;
};

// The images by file identity, so that another spelling or a hard link of
// an image is still that image; images that do not exist, by place.
class ImageIndex {
public:
    explicit ImageIndex(Places& places) : m_places(places) {}

    void Add(const std::string& image) {
        platform::FileId id;
        if (platform::IdentifyFile(image.c_str(), id))
            m_byId.emplace(id, image);
        else
            m_byPlace.emplace(m_places.Of(image), image);
    }

    // The image that path, standing at place, names; or nullptr.
    const std::string* Find(const std::string& path, const std::string& place) const {
        if (auto found = m_byPlace.find(place); found != m_byPlace.end()) return &found->second;
        platform::FileId id;
        if (platform::IdentifyFile(path.c_str(), id)) {
            if (auto found = m_byId.find(id); found != m_byId.end()) return &found->second;
        }
        return nullptr;
    }

    const std::string* FindStandardOutput() const {
        platform::FileId out;
        if (!platform::IdentifyStandardOutput(out)) return nullptr;
        for (const auto& [id, image] : m_byId)
            if (platform::SameFile(out, id)) return &image;
        return nullptr;
    }

private:
    Places& m_places;
    std::map<std::string, std::string> m_byPlace;
    std::map<platform::FileId, std::string> m_byId;
};

constexpr char kChooseAnother[] = " (choose other outputs with -o or -d)";

}  // namespace

std::string OutputPathFor(const std::string& image, const Options& options) {
    if (options.outputGiven) return options.output;
    std::string beside = DefaultOutputPath(image, options.format == ReportFormat::Json ? ".json" : ".txt");
    if (options.outputDir.empty()) return beside;
    size_t nameStart = beside.size();
    while (nameStart > 0 && !platform::IsPathSeparator(beside[nameStart - 1])) --nameStart;
    std::string folder = options.outputDir;
    if (!platform::IsPathSeparator(folder.back())) folder += platform::kPathSeparator;
    return folder + beside.substr(nameStart);
}

bool PlanReports(const Options& options, std::vector<ReportJob>& jobs, std::string& clash) {
    jobs.clear();
    Places places;
    ImageIndex images(places);
    // FILE INFORMATION and the default output path both read the canonical
    // form, so on Windows "C:/w/a.dll" reports "a" beside it.
    std::vector<std::string> canonical;
    for (const std::string& given : options.images) canonical.push_back(platform::CanonicalPath(given.c_str()));
    for (const std::string& image : canonical) images.Add(image);

    std::map<std::string, const ReportJob*> outputs;  // by place
    jobs.reserve(canonical.size());
    for (const std::string& image : canonical) {
        ReportJob job;
        job.image = image;
        job.toStandardOutput = options.outputGiven && options.output == "-";
        if (job.toStandardOutput) {
            if (const std::string* same = images.FindStandardOutput()) {
                clash = "standard output is the image " + *same + " itself";
                return false;
            }
            jobs.push_back(std::move(job));
            continue;
        }
        job.output = OutputPathFor(image, options);
        std::string place = places.Of(job.output);
        if (const std::string* same = images.Find(job.output, place)) {
            clash = *same == image ? image + ": its report would be written over the image itself"
                                   : "the report of " + image + " would be written over the image " + *same;
            clash += kChooseAnother;
            return false;
        }
        jobs.push_back(std::move(job));
        auto [earlier, added] = outputs.emplace(std::move(place), &jobs.back());
        if (!added) {
            clash = earlier->second->image + " and " + image + " would both write their reports to " +
                    jobs.back().output + kChooseAnother;
            return false;
        }
    }
    return true;
}

}  // namespace tabrix::cli
