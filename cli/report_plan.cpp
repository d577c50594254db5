#include "cli/report_plan.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "run/report_run.h"
#include "platform/file_api.h"
#include "platform/path_text.h"
#include "platform/file_checks.h"
#include "platform/input_bytes.h"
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
        // Standard input is no file a report could be written over.
        if (platform::IsStandardInputName(image.c_str())) return;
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

// "a.dll and a.exe", "a.dll, a.exe and a.ocx".
std::string NamesOfGroup(const std::vector<const ReportJob*>& group) {
    std::string names;
    for (size_t i = 0; i < group.size(); ++i) {
        if (i > 0) names += i + 1 == group.size() ? " and " : ", ";
        names += group[i]->image;
    }
    return names;
}

}  // namespace

std::string OutputPathFor(const std::string& image, const Options& options, const std::string& subfolder) {
    if (options.outputGiven) return options.output;
    const char* extension = options.format == ReportFormat::Json ? ".json" : ".txt";
    // Standard input has no name of its own: in a folder its report is
    // stdin.txt.
    if (platform::IsStandardInputName(image.c_str())) return platform::JoinPath(options.outputDir, std::string("stdin") + extension);
    std::string beside = options.keepExtension ? image + extension : DefaultOutputPath(image, extension);
    if (options.outputDir.empty()) return beside;
    return platform::JoinPath(platform::JoinPath(options.outputDir, subfolder), platform::FileNamePart(beside));
}

bool PlanReports(const Options& options, const std::vector<ImageEntry>& entries, ReportPlan& plan,
                 std::string& error) {
    plan = {};
    Places places;
    ImageIndex images(places);
    // FILE INFORMATION and the default output path both read the canonical
    // form, so on Windows "C:/w/a.dll" reports "a" beside it.
    std::vector<std::string> canonical;
    for (const ImageEntry& entry : entries)
        canonical.push_back(platform::IsStandardInputName(entry.path.c_str()) ? entry.path
                                                                              : platform::CanonicalPath(entry.path.c_str()));
    for (const std::string& image : canonical) images.Add(image);

    bool toStandardOutput = options.outputGiven && options.output == "-";
    if (toStandardOutput) {
        if (const std::string* same = images.FindStandardOutput()) {
            error = "standard output is the image " + *same + " itself";
            return false;
        }
        for (const std::string& image : canonical) plan.jobs.push_back({image, std::string(), true});
        return true;
    }

    // Every candidate first, so that a clash refuses all of its group,
    // the first member included.
    std::vector<ReportJob> candidates;
    std::vector<std::string> candidatePlaces;
    std::map<std::string, std::vector<const ReportJob*>> byPlace;
    std::vector<std::string> placeOrder;
    candidates.reserve(canonical.size());
    for (size_t i = 0; i < canonical.size(); ++i) {
        const std::string& image = canonical[i];
        // Beside standard input there is no folder for its report to go to.
        if (platform::IsStandardInputName(image.c_str()) && !options.outputGiven && options.outputDir.empty()) {
            plan.refusals.push_back(
                "-: standard input has no name to give its report (choose its output with -o, or a folder with -d)");
            continue;
        }
        ReportJob job{image, OutputPathFor(image, options, entries[i].subfolder), false};
        // Only a path the user gave: default names and -d refuse such files.
        job.intoStream = options.outputGiven && platform::IsStreamTarget(job.output.c_str());
        candidates.push_back(job);
        candidatePlaces.push_back(places.Of(candidates.back().output));
    }
    for (size_t i = 0; i < candidates.size(); ++i) {
        auto& group = byPlace[candidatePlaces[i]];
        if (group.empty()) placeOrder.push_back(candidatePlaces[i]);
        group.push_back(&candidates[i]);
    }

    const char* hint = options.keepExtension
                           ? kChooseAnother
                           : " (--keep-extension (-k) keeps each image's extension in its report's name;"
                             " or choose other outputs with -o or -d)";
    for (const std::string& place : placeOrder) {
        const std::vector<const ReportJob*>& group = byPlace[place];
        const ReportJob& first = *group.front();
        // An output that is an image comes first: that is what must never be.
        if (const std::string* same = images.Find(first.output, place)) {
            std::string whose = group.size() > 1 ? "the reports of " + NamesOfGroup(group)
                                                 : "the report of " + first.image;
            plan.refusals.push_back(group.size() == 1 && *same == first.image
                                        ? first.image + ": its report would be written over the image itself" +
                                              kChooseAnother
                                        : whose + " would be written over the image " + *same + kChooseAnother);
        } else if (group.size() > 1) {
            plan.refusals.push_back(NamesOfGroup(group) + (group.size() == 2 ? " would both" : " would all") +
                                    " write their reports to " + first.output + hint);
        }
    }
    // The reports that go ahead, in the order the images were given.
    for (size_t i = 0; i < candidates.size(); ++i) {
        const std::vector<const ReportJob*>& group = byPlace[candidatePlaces[i]];
        if (group.size() > 1 || images.Find(candidates[i].output, candidatePlaces[i])) continue;
        plan.jobs.push_back(candidates[i]);
    }
    return true;
}

}  // namespace tabrix::cli
