// The library's one entry: the options turned into the report run's
// terms, and the run the command line makes, into the caller's buffer.
#include "tabrix/tabrix.h"

#include "cli/options.h"
#include "report/json/json_report.h"
#include "run/report_run.h"
#include "tabrix_version.h"

namespace tabrix::api {

namespace {

// Maps the run's status onto the library's outcomes. Written, Cut and InputChanged pass through by
// name. Every other status, including any value the switch does not list, falls out of the switch
// and becomes LoadFailed.
Outcome OutcomeOf(RunStatus status) {
    switch (status) {
        case RunStatus::Written: return Outcome::Written;
        case RunStatus::Cut: return Outcome::Cut;
        case RunStatus::InputChanged: return Outcome::InputChanged;
        // A report in memory has no output to refuse or fail on.
        case RunStatus::LoadFailed:
        case RunStatus::OutputIsInput:
        case RunStatus::OutputRefused:
        case RunStatus::WriteFailed: break;
    }
    return Outcome::LoadFailed;
}

}  // namespace

Status Report(const Source& source, const Options& options, std::string& report) {
    // The buffer is cleared first, so a reused buffer never keeps an earlier report, even when the
    // options are rejected below.
    report.clear();
    Status status;
    uint32_t parts = 0;
    // A part list that ParsePartList rejects ends the call here with BadOptions and an empty
    // report, before any input is touched.
    if (!cli::ParsePartList(options.parts, parts)) {
        status.outcome = Outcome::BadOptions;
        status.message = "unknown section list '" + options.parts + "'";
        return status;
    }
    // A source held in memory is passed on as its name, data and size. Any other source has its
    // name opened as a file path.
    const ReportInput input = source.InMemory()
                                  ? ReportInput::Memory(source.Name().c_str(), source.Data(), source.Size())
                                  : ReportInput::File(source.Name().c_str());
    // Format and layout translate one to one: anything other than Json means text, and anything
    // other than Auto means the PE32 layout.
    const RunResult result =
        RunReportToMemory(input, report, parts, options.format == Format::Json ? ReportFormat::Json : ReportFormat::Text,
                          options.layout == Layout::Auto ? LayoutChoice::Auto : LayoutChoice::Pe32);
    status.outcome = OutcomeOf(result.status);
    // Only a failed load fills in step, message and notPeImage, and it drops any partial report
    // text. Every other outcome leaves the message empty.
    if (result.status == RunStatus::LoadFailed) {
        report.clear();
        status.step = FailedStepKey(result);
        status.message = DescribeLoadFailure(result);
        status.notPeImage = result.notPeImage;
    }
    return status;
}

// Builds a JSON error document from the name and from the step and message that Report stored in
// the status.
std::string ErrorDocument(const std::string& name, const Status& status) {
    std::string document;
    ReportWriter out(document, kReportCeiling);
    WriteJsonLoadError(out, name.c_str(), status.step, status.message);
    out.Finish();
    return document;
}

const char* Version() { return TABRIX_VERSION_TEXT; }

}  // namespace tabrix::api
