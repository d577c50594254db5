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

int ReportOne(const tabrix::cli::ReportJob& job, uint32_t sections) {
    using tabrix::RunStatus;
    const char* image = job.image.c_str();
    tabrix::RunResult result = job.toStandardOutput ? tabrix::RunReportToStandardOutput(image, sections)
                                                    : tabrix::RunReport(image, job.output.c_str(), sections);
    const char* shownOutput = job.toStandardOutput ? "standard output" : job.output.c_str();
    if (result.inputShrank) {
        std::fprintf(stderr, "tabrix: %s: the file was cut short while it was read; %s lacks what was cut off\n",
                     image, shownOutput);
        if (result.status == RunStatus::Written) return kExitLoad;
    }
    switch (result.status) {
        case RunStatus::Written:
            return kExitOk;
        case RunStatus::LoadFailed:
            // A short read has two causes: the file ends early, or the
            // system could not read it. Only the second has a reason to give.
            if (tabrix::platform::FindReadError(image))
                std::fprintf(stderr, "tabrix: %s: %s\n", image, tabrix::platform::LastErrorText());
            else
                std::fprintf(stderr, "tabrix: %s: file too short for %s\n", image,
                             tabrix::DescribeLoadStep(result.failedStep));
            return kExitLoad;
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
    int worst = kExitOk;
    for (const tabrix::cli::ReportJob& job : jobs) {
        int status = ReportOne(job, options.sections);
        if (status > worst) worst = status;
    }
    return worst;
}
