// The report run: load an image's headers, then write its report. It needs
// no window: the dialog and the command line both call it.
#pragma once

#include <cstdint>
#include <string>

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
    OutputIsInput,  // the output path names the input file; nothing was written
    WriteFailed,    // the report file could not be created or written
    Cut,            // the report reached the size ceiling and ends there
};

struct RunResult {
    RunStatus status = RunStatus::Written;
    LoadStep failedStep = LoadStep::None;
    // The input was cut short while its report was written: the walks
    // after that ended early, and the report may lack rows.
    bool inputShrank = false;
};

// Runs the six load steps in their fixed order, stopping at the first that
// comes up short; gives that step, or LoadStep::None after a complete load.
class CImageFile;
LoadStep LoadImage(CImageFile& image);

// Loads inputPath and, only after a complete load, writes the sections
// chosen by the ReportSections mask to outputPath.
RunResult RunReport(const char* inputPath, const char* outputPath, uint32_t sections);
// The same, with the report going to standard output.
RunResult RunReportToStandardOutput(const char* inputPath, uint32_t sections);

// What the failed step could not read, for messages: "the PE file header".
const char* DescribeLoadStep(LoadStep step);

// The report path proposed for an input: the file name's last '.' and what
// follows become ".txt"; a file name without '.' gets ".txt" appended.
std::string DefaultOutputPath(const std::string& inputPath);

}  // namespace tabrix
