// tabrix: the command-line front end. Arguments in, every output worked
// out, one report run per image, one line on stderr for each image that
// could not be reported.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cli/options.h"
#include "cli/report_plan.h"
#include "image/authenticode.h"
#include "platform/file_api.h"
#include "platform/file_checks.h"
#include "platform/file_patterns.h"
#include "platform/path_text.h"
#include "report/json_report.h"
#include "report/report_status.h"
#include "report/text_columns.h"
#include "run/report_run.h"
#include "tabrix_version_full.h"

namespace {

enum ExitStatus { kExitOk = 0, kExitUsage = 1, kExitLoad = 2, kExitWrite = 3 };

// Every message goes out here, one line each. Names in it come from the
// command line and the file system: on a terminal their control bytes are
// shown escaped, as the report shows texts taken from an image.
void Say(const std::string& message) {
    static const bool escape = tabrix::platform::StandardErrorIsTerminal();
    std::string line = "tabrix: ";
    if (escape)
        tabrix::AppendEscaped(line, message);
    else
        line += message;
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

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
void WriteLoadErrorLine(const char* image, const char* step, const std::string& message) {
    tabrix::platform::File out = tabrix::platform::File::StandardOutput();
    tabrix::ReportWriter writer(out, tabrix::kReportCeiling);
    tabrix::WriteJsonLoadError(writer, image, step, message);
    writer.Finish();
}

std::string FolderNamed(const std::string& path) {
    std::string folder = tabrix::platform::FolderOf(path);
    return folder.empty() ? std::string(".") : folder;
}

int ReportOne(const tabrix::cli::ReportJob& job, const tabrix::cli::Options& options, bool jsonLines) {
    using tabrix::RunStatus;
    const char* image = job.image.c_str();
    tabrix::RunResult result =
        job.toStandardOutput ? tabrix::RunReportToStandardOutput(image, options.sections, options.format, options.layout)
        : job.intoStream     ? tabrix::RunReportIntoStream(image, job.output.c_str(), options.sections, options.format,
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
            if (jsonLines) WriteLoadErrorLine(image, tabrix::FailedStepKey(result), message);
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

    tabrix::cli::ReportPlan plan;
    if (!tabrix::cli::PlanReports(options, plan, error)) {
        Say(error);
        return kExitUsage;
    }
    for (const std::string& refusal : plan.refusals) {
        Say(refusal);
        if (worst < kExitUsage) worst = kExitUsage;
    }
    // JSON on standard output: every image gets its document there, one
    // that could not be loaded its error document, however many are given.
    bool jsonLines = options.format == tabrix::ReportFormat::Json && options.outputGiven && options.output == "-";
    for (const tabrix::cli::ReportJob& job : plan.jobs) {
        int status = ReportOne(job, options, jsonLines);
        if (status > worst) worst = status;
    }
    return worst;
}
