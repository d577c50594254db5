// The report run: load an image's headers, then write its report. It needs
// no window: the dialog and the command line both call it.
#pragma once

#include <cstdint>
#include <string>

#include "image/image_layout.h"
#include "platform/output_file.h"

namespace tabrix {

// The load step that failed, in load order.
enum class LoadStep {
    None,
    DosHeader,
    Signature,
    FileHeader,
    OptionalHeader,
    SectionHeaders,
    ExportDirectory,
};

enum class RunStatus {
    Written,        // the report was written in full
    LoadFailed,     // a load step came up short; nothing was created
    OutputIsInput,  // the output (a path, or standard output) is the input file; nothing was written
    OutputRefused,  // a link, folder or special file stands at the output path; nothing was written
    WriteFailed,    // the report could not be written; what stood at the output path is as it was
    Cut,            // the report reached the size ceiling and ends there
};

struct RunResult {
    RunStatus status = RunStatus::Written;
    LoadStep failedStep = LoadStep::None;
    // The input was cut short while its report was written: the walks
    // after that ended early, and the report may lack rows.
    bool inputShrank = false;
    // What stood at the output path when the run refused it.
    platform::OutputTarget refusedTarget = platform::OutputTarget::Absent;
    // The optional header arrived, its Magic says PE32+ (0x20B), and the
    // image was read in the PE32 layout all the same.
    bool pe32PlusReadAsPe32 = false;
};

// What a report is written as.
enum class ReportFormat {
    Text,  // the fixed-column text report
    Json,  // one JSON document
};

// Runs the six load steps in their fixed order, stopping at the first that
// comes up short; gives that step, or LoadStep::None after a complete load.
class CImageFile;
LoadStep LoadImage(CImageFile& image);

// Loads inputPath in the chosen layout and, only after a complete load,
// writes the sections chosen by the ReportSections mask to a new file that
// replaces whatever file stood at outputPath. Links, folders and special
// files there are refused; nothing is ever written through them.
RunResult RunReport(const char* inputPath, const char* outputPath, uint32_t sections,
                    ReportFormat format = ReportFormat::Text, LayoutChoice layout = LayoutChoice::Pe32);
// The same, with the report going straight to standard output. On a
// terminal, control bytes in texts taken from the image are shown escaped.
RunResult RunReportToStandardOutput(const char* inputPath, uint32_t sections,
                                    ReportFormat format = ReportFormat::Text,
                                    LayoutChoice layout = LayoutChoice::Pe32);

// What the failed step could not read, for messages: "the PE file header".
const char* DescribeLoadStep(LoadStep step);
// The step's name in a JSON error line: "file_header".
const char* LoadStepKey(LoadStep step);

// The report path proposed for an input: the file name's last '.' and what
// follows become the extension (".txt", or ".json" for a JSON report); a
// file name without '.' gets it appended.
std::string DefaultOutputPath(const std::string& inputPath, const char* extension = ".txt");

}  // namespace tabrix
