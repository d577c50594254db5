// tabrix: the command-line front end. Arguments in, every output worked
// out, one report run per image, one line on stderr for each image that
// could not be reported.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/report_run.h"
#include "cli/options.h"
#include "cli/report_plan.h"
#include "image/image_file.h"
#include "platform/file_api.h"
#include "platform/file_checks.h"
#include "report/json_report.h"
#include "report/layout.h"
#include "tabrix_version.h"

namespace {

enum ExitStatus { kExitOk = 0, kExitUsage = 1, kExitLoad = 2, kExitWrite = 3 };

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

// Why an image could not be loaded, as a person is told. A short read has
// two causes: the file ends early, or the system could not read it; only
// the second has a reason to give.
std::string LoadFailureText(const char* image, tabrix::LoadStep step) {
    if (tabrix::platform::FindReadError(image)) return tabrix::platform::LastErrorText();
    return std::string("file too short for ") + tabrix::DescribeLoadStep(step);
}

// On standard output an image that could not be loaded still gets its
// JSON document.
void WriteLoadErrorLine(const char* image, tabrix::LoadStep step, const std::string& message) {
    tabrix::platform::File out = tabrix::platform::File::StandardOutput();
    tabrix::ReportWriter writer(out);
    tabrix::WriteJsonLoadError(writer, image, tabrix::LoadStepKey(step), message);
    writer.Finish();
}

int ReportOne(const tabrix::cli::ReportJob& job, const tabrix::cli::Options& options, bool jsonLines) {
    using tabrix::RunStatus;
    const char* image = job.image.c_str();
    tabrix::RunResult result =
        job.toStandardOutput
            ? tabrix::RunReportToStandardOutput(image, options.sections, options.format, options.layout)
            : tabrix::RunReport(image, job.output.c_str(), options.sections, options.format, options.layout);
    const char* shownOutput = job.toStandardOutput ? "standard output" : job.output.c_str();
    // A note only: the report is the one the PE32 reading gives, and the
    // exit status does not change.
    if (result.pe32PlusReadAsPe32)
        std::fprintf(stderr, "tabrix: %s: a PE32+ (64-bit) image, read in the PE32 layout; --layout auto reads it in its own\n",
                     image);
    if (result.inputShrank) {
        std::fprintf(stderr, "tabrix: %s: the file was cut short while it was read; %s lacks what was cut off\n",
                     image, shownOutput);
        if (result.status == RunStatus::Written) return kExitLoad;
    }
    switch (result.status) {
        case RunStatus::Written:
            return kExitOk;
        case RunStatus::LoadFailed: {
            std::string message = LoadFailureText(image, result.failedStep);
            std::fprintf(stderr, "tabrix: %s: %s\n", image, message.c_str());
            if (jsonLines) WriteLoadErrorLine(image, result.failedStep, message);
            return kExitLoad;
        }
        case RunStatus::OutputIsInput:
            std::fprintf(stderr, "tabrix: %s: is the input image itself; not overwriting it\n", shownOutput);
            return kExitWrite;
        case RunStatus::OutputRefused:
            std::fprintf(stderr, "tabrix: %s: %s\n", shownOutput, DescribeTarget(result.refusedTarget));
            return kExitWrite;
        case RunStatus::WriteFailed:
            std::fprintf(stderr, "tabrix: %s: cannot write the report: %s\n", shownOutput,
                         tabrix::platform::LastErrorText());
            return kExitWrite;
        case RunStatus::Cut:
            std::fprintf(stderr, "tabrix: %s: report cut at its %llu MiB ceiling (%s has damaged tables)\n",
                         shownOutput, static_cast<unsigned long long>(tabrix::kReportCeiling >> 20), image);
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
    std::fprintf(stderr, "tabrix: cannot write the %s to standard output: %s\n", what,
                 std::strerror(errno != 0 ? errno : EIO));
    return kExitWrite;
}

}  // namespace

int main(int argc, char** argv) {
    tabrix::platform::ReportFileSizeLimitAsError();
    tabrix::cli::Options options;
    std::string error;
    if (!tabrix::cli::ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "tabrix: %s\n%s", error.c_str(), tabrix::cli::UsageText().c_str());
        return kExitUsage;
    }
    if (options.help) return WriteText(tabrix::cli::UsageText().c_str(), "usage text");
    if (options.version) return WriteText("tabrix " TABRIX_VERSION_TEXT "\n", "version");

    std::vector<tabrix::cli::ReportJob> jobs;
    if (!tabrix::cli::PlanReports(options, jobs, error)) {
        std::fprintf(stderr, "tabrix: %s\n", error.c_str());
        return kExitUsage;
    }
    // JSON on standard output: every image gets its document there, one
    // that could not be loaded its error document, however many are given.
    bool jsonLines = options.format == tabrix::ReportFormat::Json && options.outputGiven && options.output == "-";
    int worst = kExitOk;
    for (const tabrix::cli::ReportJob& job : jobs) {
        int status = ReportOne(job, options, jsonLines);
        if (status > worst) worst = status;
    }
    return worst;
}
