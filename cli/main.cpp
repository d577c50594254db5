// tabrix: the command-line front end. Arguments in, every output worked
// out, one report run per image, one line on stderr for each image that
// could not be reported.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/image_walk.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/report_plan.h"
#include "image/authenticode.h"
#include "platform/file_api.h"
#include "platform/file_checks.h"
#include "platform/input_bytes.h"
#include "platform/file_patterns.h"
#include "platform/path_text.h"
#include "platform/side_by_side.h"
#include "report/json/json_report.h"
#include "report/report_status.h"
#include "report/text/text_columns.h"
#include "run/report_run.h"
#include "tabrix_version_full.h"

namespace {

enum ExitStatus { kExitOk = 0, kExitUsage = 1, kExitLoad = 2, kExitWrite = 3 };

using tabrix::cli::Say;

// What one image's run leaves for the standard streams, held until its
// turn: the report or error document bound for standard output (unless
// it went straight there), the messages, and the exit status.
struct JobResults {
    std::string out;
    std::string messages;
    int status = kExitOk;
};

const char* DescribeTarget(tabrix::platform::OutputTarget target) {
    using tabrix::platform::OutputTarget;
    switch (target) {
        case OutputTarget::Link: return "is a link; the report is not written through it or over it";
        case OutputTarget::Directory: return "is a folder, not a file (--output-dir DIR writes reports into a folder)";
        case OutputTarget::Fifo: return "is a named pipe, not a regular file";
        case OutputTarget::Device: return "is a device, not a regular file";
        case OutputTarget::Socket: return "is a socket, not a regular file";
        case OutputTarget::Absent:
        case OutputTarget::RegularFile: break;
    }
    return "cannot be replaced";
}

constexpr char kChanged[] = "the file changed while it was read; ";

// On standard output an image that could not be loaded still gets its
// JSON document.
void WriteLoadErrorLine(const char* image, const char* step, const std::string& message, std::string* gathered) {
    tabrix::platform::File out = tabrix::platform::File::StandardOutput();
    std::optional<tabrix::ReportWriter> writer;
    if (gathered)
        writer.emplace(*gathered, tabrix::kReportCeiling);
    else
        writer.emplace(out, tabrix::kReportCeiling);
    tabrix::WriteJsonLoadError(*writer, image, step, message);
    writer->Finish();
}

// The most bytes all reports waiting for their turn on standard output
// hold together; a report that would hold more waits for its turn and then
// goes straight out.
constexpr size_t kHeldBytes = 24 << 20;

std::string FolderNamed(const std::string& path) {
    std::string folder = tabrix::platform::FolderOf(path);
    return folder.empty() ? std::string(".") : folder;
}

// how.gathered: where a report bound for standard output waits for its
// turn; nullptr: it goes straight out.
int ReportOne(const tabrix::cli::ReportJob& job, const tabrix::cli::Options& options, bool jsonLines,
              const tabrix::StandardOutputReport& how) {
    std::string* gathered = how.gathered;
    using tabrix::RunStatus;
    const char* image = job.image.c_str();
    tabrix::RunResult result =
        job.toStandardOutput
            ? tabrix::RunReportToStandardOutput(image, options.sections, options.format, options.layout, how)
        : job.intoStream ? tabrix::RunReportIntoStream(image, job.output.c_str(), options.sections, options.format,
                                                       options.layout)
                         : tabrix::RunReport(image, job.output.c_str(), options.sections, options.format, options.layout,
                                options.fsync ? tabrix::platform::Durability::Flushed
                                              : tabrix::platform::Durability::Renamed);
    const std::string shownOutput = job.toStandardOutput ? "standard output" : job.output;
    // A note only: the report is the one the PE32 reading gives, and the
    // exit status does not change.
    if (result.pe32PlusReadAsPe32)
        Say(job.image + ": a PE32+ (64-bit) image, read in the PE32 layout; --layout auto reads it in its own");
    // The report is drawn as the image stands; the user is told what it lacks.
    for (const std::string& note : result.damage) Say(job.image + ": " + note);
    switch (result.status) {
        case RunStatus::Written:
            if (options.verbose) Say(job.image + ": report written to " + shownOutput);
            return kExitOk;
        case RunStatus::LoadFailed: {
            std::string message = tabrix::DescribeLoadFailure(result);
            Say(job.image + ": " + message);
            if (jsonLines) WriteLoadErrorLine(image, tabrix::FailedStepKey(result), message, gathered);
            return kExitLoad;
        }
        case RunStatus::InputChanged:
            if (job.toStandardOutput)
                Say(job.image + ": " + kChanged + "the report on standard output is marked so");
            else if (result.target == tabrix::platform::OutputTarget::RegularFile)
                Say(job.image + ": " + kChanged + "the previous report " + shownOutput + " is left as it was");
            else
                Say(job.image + ": " + kChanged + "no report is written to " + shownOutput);
            return kExitLoad;
        case RunStatus::OutputIsInput:
            Say(shownOutput + ": is the input image itself; not overwriting it");
            return kExitWrite;
        case RunStatus::OutputRefused:
            Say(shownOutput + ": " + DescribeTarget(result.target));
            return kExitWrite;
        case RunStatus::WriteFailed:
            // The folder, not the file, is what refused a new file in it.
            if (result.folderRefused)
                Say(FolderNamed(shownOutput) + ": cannot create " +
                    std::string(tabrix::platform::FileNamePart(shownOutput)) +
                    " in this folder: " + result.reason.Message());
            else
                Say(shownOutput + ": cannot write the report: " + result.reason.Message());
            return kExitWrite;
        case RunStatus::Cut:
            Say(shownOutput + ": report cut at its " + std::to_string(tabrix::kReportCeiling >> 20) +
                " MiB ceiling (" + job.image + " has damaged tables)");
            return kExitWrite;
    }
    return kExitWrite;
}

// The images of the command line and of --files-from, folders walked with
// -r. False when the list cannot be read; a folder that cannot be read is
// said and makes the status 2.
bool CollectImages(const tabrix::cli::Options& options, std::vector<tabrix::cli::ImageEntry>& images, int& worst) {
    std::vector<std::string> given = options.images;
    if (!options.filesFrom.empty()) {
        bool fromInput = tabrix::platform::IsStandardInputName(options.filesFrom.c_str());
        if (fromInput && std::any_of(given.begin(), given.end(), [](const std::string& image) {
                return tabrix::platform::IsStandardInputName(image.c_str());
            })) {
            Say("-: standard input cannot hold both the list of images (--files-from -) and an image");
            return false;
        }
        std::FILE* list = fromInput ? stdin : std::fopen(options.filesFrom.c_str(), "rb");
        std::string text;
        bool read = list && tabrix::cli::ReadWholeStream(list, text);
        int reason = errno;
        if (list && !fromInput) std::fclose(list);
        if (!read) {
            Say((fromInput ? std::string("standard input") : options.filesFrom) +
                ": cannot read the list of images: " + std::strerror(reason != 0 ? reason : EIO));
            return false;
        }
        // A list names files: a line "-" is the file of that name, not
        // standard input, which may hold the list itself.
        for (std::string& path : tabrix::cli::SplitPathList(text, options.nulSeparated))
            given.push_back(tabrix::platform::IsStandardInputName(path.c_str()) ? "./-" : std::move(path));
    }
    std::vector<std::string> failures;
    for (const std::string& path : given)
        tabrix::cli::AddImages(path, {options.recursive, options.follow}, images, failures);
    for (const std::string& failure : failures) {
        Say(failure);
        worst = std::max<int>(worst, kExitLoad);
    }
    return true;
}

// The folders below DIR that mirror walked folders, made before the plan
// looks at where each report goes. One that cannot be made fails its
// reports' writes, which say why.
void MakeMirroredFolders(const std::string& outputDir, const std::vector<tabrix::cli::ImageEntry>& images) {
    std::set<std::string> made;
    for (const tabrix::cli::ImageEntry& image : images) {
        if (image.subfolder.empty() || !made.insert(image.subfolder).second) continue;
        std::error_code error;
        std::filesystem::create_directories(tabrix::platform::JoinPath(outputDir, image.subfolder), error);
    }
}

// One line at the end of a batch: what became of its images, and where
// the reports went.
void SaySummary(const tabrix::cli::Options& options, size_t refused, size_t written, size_t failed) {
    std::string where = options.outputGiven ? "to standard output"
                        : options.outputDir.empty() ? "beside their images"
                                                    : "into " + options.outputDir;
    Say(std::to_string(written) + (written == 1 ? " report" : " reports") + " written " + where + ", " +
        std::to_string(refused) + " refused, " + std::to_string(failed) + " failed");
}

// The usage or version text; a failed write is a failure like any other.
int WriteText(const char* text, const char* what) {
    errno = 0;
    bool written = std::fputs(text, stdout) >= 0;
    if (std::fflush(stdout) != 0) written = false;
    if (written) return kExitOk;
    Say(std::string("cannot write the ") + what + " to standard output: " + std::strerror(errno != 0 ? errno : EIO));
    return kExitWrite;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: an image or a report must never take the
    // place of a standard stream the program was started without.
    const bool outputClosed = tabrix::platform::OpenClosedStandardStreams();
    tabrix::platform::ReportFileSizeLimitAsError();
    tabrix::cli::Options options;
    std::string error;
    if (!tabrix::cli::ParseOptions(argc, argv, options, error)) {
        // One line: the usage text would bury the reason.
        Say(error + "; try 'tabrix --help'");
        return kExitUsage;
    }
    if (options.help) return WriteText(tabrix::cli::UsageText().c_str(), "usage text");
    if (options.version) return WriteText("tabrix " TABRIX_VERSION_FULL "\n", "version");
    // The null device stands in for it, so that nothing else takes its
    // place; a report sent there would be lost, and the run would say it
    // was written.
    if (outputClosed && options.outputGiven && options.output == "-") {
        Say("standard output is closed: the report has nowhere to go");
        return kExitWrite;
    }

    // The trust store is read once, for every image.
    if (!options.trustStore.empty() && !tabrix::LoadTrustStore(options.trustStore, error)) {
        Say("--trust-store: " + error);
        return kExitUsage;
    }

    // One look at the output folder, before any image is read.
    if (!options.outputDir.empty()) {
        tabrix::platform::Status folder = tabrix::platform::CheckOutputFolder(options.outputDir.c_str());
        if (!folder.ok()) {
            Say(options.outputDir + ": cannot write reports into this folder: " + folder.Message());
            return kExitUsage;
        }
    }

    // Where the shell left wildcards in the images (Windows), the program
    // expands them; a pattern that matches nothing fails like a missing image.
    int worst = kExitOk;
    tabrix::platform::ExpandedNames expanded = tabrix::platform::ExpandFilePatterns(options.images);
    options.images = std::move(expanded.names);
    for (const tabrix::platform::PatternFailure& failure : expanded.failures) {
        Say(failure.pattern + ": " + failure.reason);
        worst = kExitLoad;
    }
    std::vector<tabrix::cli::ImageEntry> images;
    if (!CollectImages(options, images, worst)) return kExitUsage;
    bool toStandardOutput = options.outputGiven && options.output == "-";
    if (options.outputGiven && !toStandardOutput && images.size() > 1) {
        Say(tabrix::cli::kOneImageOnly);
        return kExitUsage;
    }
    if (!options.outputDir.empty()) MakeMirroredFolders(options.outputDir, images);

    tabrix::cli::ReportPlan plan;
    if (!tabrix::cli::PlanReports(options, images, plan, error)) {
        Say(error);
        return kExitUsage;
    }
    for (const std::string& refusal : plan.refusals) {
        Say(refusal);
        if (worst < kExitUsage) worst = kExitUsage;
    }
    // A batch: more than one image, or images found by a walk or a list.
    bool batch = images.size() > 1 || options.recursive || !options.filesFrom.empty();
    // JSON on standard output: every image gets its document there, one
    // that could not be loaded its error document, however many are given.
    bool jsonLines = options.format == tabrix::ReportFormat::Json && toStandardOutput;
    bool banners = toStandardOutput && batch && options.format == tabrix::ReportFormat::Text;

    unsigned threads = options.jobs != 0 ? options.jobs : tabrix::platform::UsableCores();
    // A few results per thread may wait for an earlier image's turn; their
    // places are kept and reused, so memory follows the threads, not the
    // images.
    std::vector<JobResults> waiting(std::max<size_t>(1, 2 * size_t{threads}));
    const size_t heldLimit = std::max<size_t>(256 << 10, kHeldBytes / waiting.size());
    bool reportsOnTerminal = toStandardOutput && tabrix::platform::StandardOutputIsTerminal();
    tabrix::cli::ProgressLine progress(
        plan.jobs.size(), !options.quiet && !reportsOnTerminal && tabrix::platform::StandardErrorIsTerminal());
    size_t written = 0;
    size_t failed = 0;
    tabrix::platform::RunInOrder(
        plan.jobs.size(), threads, waiting.size(),
        [&](size_t index, size_t slot, bool first, const std::function<void()>& awaitTurn) {
            JobResults& results = waiting[slot];
            tabrix::cli::HeldMessages held(results.messages);
            // The first waiting image writes its report straight out: with
            // one thread, every report does, as a single run always has.
            tabrix::StandardOutputReport how;
            how.banner = banners;
            if (!first) {
                how.gathered = &results.out;
                how.awaitTurn = awaitTurn;
                how.gatheredLimit = heldLimit;
            }
            results.status = ReportOne(plan.jobs[index], options, jsonLines, how);
        },
        [&](size_t index, size_t slot) {
            JobResults& results = waiting[slot];
            if (!results.out.empty()) {
                tabrix::platform::File out = tabrix::platform::File::StandardOutput();
                if (!out.Write(results.out.data(), static_cast<uint32_t>(results.out.size()))) {
                    // As a report written straight out says it.
                    tabrix::cli::HeldMessages held(results.messages);
                    Say("standard output: cannot write the report: " + out.Error().Message());
                    results.status = std::max<int>(results.status, kExitWrite);
                }
            }
            tabrix::cli::WriteHeldMessages(results.messages);
            (results.status == kExitOk ? written : failed) += 1;
            worst = std::max(worst, results.status);
            results.out.clear();
            results.messages.clear();
            results.status = kExitOk;
            // Room grown past the limit is given back rather than kept.
            if (results.out.capacity() > heldLimit) std::string().swap(results.out);
            progress.Done(index + 1);
        });
    if (batch && !options.quiet) {
        progress.Done(plan.jobs.size());
        SaySummary(options, images.size() - plan.jobs.size(), written, failed);
    }
    return worst;
}
