// tabrix: the command-line front end. Arguments in, one report run per
// image, one line on stderr for each image that could not be reported.
#include <cstdio>
#include <string>

#include "app/report_run.h"
#include "cli/options.h"
#include "image/image_file.h"
#include "platform/file_api.h"
#include "tabrix_version.h"

namespace {

enum ExitStatus { kExitOk = 0, kExitUsage = 1, kExitLoad = 2, kExitWrite = 3 };

int ReportOne(const std::string& image, const tabrix::cli::Options& options) {
    using tabrix::RunStatus;
    bool toStdout = options.outputGiven && options.output == "-";
    std::string output = options.outputGiven ? options.output : tabrix::DefaultOutputPath(image);
    tabrix::RunResult result = toStdout
                                   ? tabrix::RunReportToStandardOutput(image.c_str(), options.sections)
                                   : tabrix::RunReport(image.c_str(), output.c_str(), options.sections);
    const char* shownOutput = toStdout ? "standard output" : output.c_str();
    if (result.inputShrank) {
        std::fprintf(stderr, "tabrix: %s: the file was cut short while it was read; %s lacks what was cut off\n",
                     image.c_str(), shownOutput);
        if (result.status == RunStatus::Written) return kExitLoad;
    }
    switch (result.status) {
        case RunStatus::Written:
            return kExitOk;
        case RunStatus::LoadFailed: {
            tabrix::platform::File probe = tabrix::platform::File::OpenForReading(image.c_str());
            if (!probe.IsOpen())
                std::fprintf(stderr, "tabrix: %s: %s\n", image.c_str(), tabrix::platform::LastErrorText());
            else
                std::fprintf(stderr, "tabrix: %s: file too short for %s\n", image.c_str(),
                             tabrix::DescribeLoadStep(result.failedStep));
            return kExitLoad;
        }
        case RunStatus::OutputIsInput:
            std::fprintf(stderr, "tabrix: %s: is the input image itself; not overwriting it\n", shownOutput);
            return kExitWrite;
        case RunStatus::WriteFailed:
            std::fprintf(stderr, "tabrix: %s: cannot write the report: %s\n", shownOutput,
                         tabrix::platform::LastErrorText());
            return kExitWrite;
        case RunStatus::Cut:
            std::fprintf(stderr, "tabrix: %s: report cut at its %llu MiB ceiling (%s has damaged tables)\n",
                         shownOutput, static_cast<unsigned long long>(tabrix::kReportCeiling >> 20), image.c_str());
            return kExitWrite;
    }
    return kExitWrite;
}

}  // namespace

int main(int argc, char** argv) {
    tabrix::cli::Options options;
    std::string error;
    if (!tabrix::cli::ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "tabrix: %s\n%s", error.c_str(), tabrix::cli::UsageText().c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(tabrix::cli::UsageText().c_str(), stdout);
        return kExitOk;
    }
    if (options.version) {
        std::puts("tabrix " TABRIX_VERSION_TEXT);
        return kExitOk;
    }
    int worst = kExitOk;
    for (const std::string& image : options.images) {
        // FILE INFORMATION and the default output path both read the
        // canonical form, so on Windows "C:/w/a.dll" reports "a" beside it.
        int status = ReportOne(tabrix::platform::CanonicalPath(image.c_str()), options);
        if (status > worst) worst = status;
    }
    return worst;
}
