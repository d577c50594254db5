// The report run: load an image's headers, then write its report. It needs
// no window: the dialog, the command line and the library all call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/image_layout.h"
#include "platform/output_file.h"
#include "platform/status.h"
#include "report/report_parts.h"
#include "report/write_report.h"

namespace tabrix {

class CImageFile;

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

// How a load ended: the step that came up short, or LoadStep::None, and
// the system's reason when the input could not be opened or read. A short
// step with no reason met the end of the file.
struct LoadStatus {
    LoadStep failedStep = LoadStep::None;
    platform::Status reason;
    // False when the input could not be opened (reason says why); a reason
    // with the input open is a read that failed.
    bool opened = true;

    bool ok() const { return failedStep == LoadStep::None; }
    bool operator==(LoadStep step) const { return failedStep == step; }
};

// Opens the input and runs the six load steps in their fixed order,
// stopping at the first that comes up short.
LoadStatus LoadImage(CImageFile& image);

// What a person is told of a failed step: "the PE file header".
const char* DescribeLoadStep(LoadStep step);
// The step's name in a JSON error line: "file_header".
const char* LoadStepKey(LoadStep step);

// Why the loaded (or partly loaded) image is no PE image at all, as the
// Windows loader would refuse it: "no MZ signature", "the file is empty",
// "e_lfanew (0x…) points past the end of the file", "no PE signature at
// 0x…"; empty when it has both signatures, damaged or not.
std::string NotPeReason(CImageFile& image, LoadStep failedStep);

// What a loaded image lacks although its report can be drawn as it
// stands: one line each, for stderr.
std::vector<std::string> DamageNotes(const CImageFile& image);

enum class RunStatus {
    Written,        // the report was written in full
    LoadFailed,     // a load step came up short; nothing was created
    OutputIsInput,  // the output (a path, or standard output) is the input file; nothing was written
    OutputRefused,  // a link, folder or special file stands at the output path; nothing was written
    WriteFailed,    // the report could not be written; what stood at the output path is as it was
    Cut,            // the report reached the size ceiling and ends there
    InputChanged,   // the input changed while it was read: a file report is not written and what stood
                    // at the output path is as it was; a report on standard output ends with a mark
};

struct RunResult {
    RunStatus status = RunStatus::Written;
    LoadStep failedStep = LoadStep::None;
    // LoadFailed: why the input could not be opened or read (ok: it is too
    // short for failedStep). WriteFailed: why the report could not be
    // made, written or moved into place.
    platform::Status reason;
    // WriteFailed: the output's folder would not take the report's file.
    bool folderRefused = false;
    // The input was not in the state it was opened in by the end of the
    // run (or of its failed load).
    bool inputChanged = false;
    // What stood at the output path when the run refused it, or when the
    // run left it in place because the input changed.
    platform::OutputTarget target = platform::OutputTarget::Absent;
    // The optional header arrived, its Magic says PE32+ (0x20B), and the
    // image was read in the PE32 layout all the same.
    bool pe32PlusReadAsPe32 = false;
    // LoadFailed with a reason: false when the input could not be opened,
    // true when a read of it failed.
    bool inputOpened = true;
    // LoadFailed: why the file is not a PE image (NotPeReason); empty when
    // it is one that came up short.
    std::string notPeImage;
    // Written and the like: what the image lacks, its report drawn as it
    // stands (DamageNotes).
    std::vector<std::string> damage;
};

// Why an image could not be loaded, as a person is told: the system's
// reason, "not a PE image: " and why, the step the file was too short for,
// or that it changed while it was read.
std::string DescribeLoadFailure(const RunResult& result);
// The step a failed load names in a JSON error document: "open" or "read"
// when the system refused, else the header that is missing or came up
// short ("dos_header", "file_header", ...).
const char* FailedStepKey(const RunResult& result);

// Loads inputPath in the chosen layout and, only after a complete load,
// writes the sections chosen by the ReportParts mask to a new file that
// replaces whatever file stood at outputPath. Links, folders and special
// files there are refused; nothing is ever written through them. With
// Durability::Flushed the report is on the disk before it is moved there.
RunResult RunReport(const char* inputPath, const char* outputPath, uint32_t sections,
                    ReportFormat format = ReportFormat::Text, LayoutChoice layout = LayoutChoice::Auto,
                    platform::Durability durability = platform::Durability::Renamed);
// How a report bound for standard output is written.
struct StandardOutputReport {
    // When set, the report is appended here instead, to go out in its
    // turn: one of several images' reports, made on another thread.
    std::string* gathered = nullptr;
    // Set with gathered: a report that grows past gatheredLimit bytes
    // waits here for its turn, then goes straight out, what was gathered
    // first.
    std::function<void()> awaitTurn;
    size_t gatheredLimit = 0;
    // A text report opens with a banner naming the image: one of several
    // reports one after another.
    bool banner = false;
};

// The same, with the report going straight to standard output. On a
// terminal, control bytes in texts taken from the image are shown escaped.
RunResult RunReportToStandardOutput(const char* inputPath, uint32_t sections,
                                    ReportFormat format = ReportFormat::Text,
                                    LayoutChoice layout = LayoutChoice::Auto, const StandardOutputReport& how = {});
// The same, with the report written into what stands at outputPath, a
// named pipe or a device: the user named it, so it takes the report as it
// is made, as standard output does, instead of being refused.
RunResult RunReportIntoStream(const char* inputPath, const char* outputPath, uint32_t sections,
                              ReportFormat format = ReportFormat::Text, LayoutChoice layout = LayoutChoice::Auto);

// Where a report's image comes from: the file at path, or size bytes at
// data that the caller keeps unchanged during the run. The report names
// the image by path either way.
struct ReportInput {
    const char* path = "";
    const void* data = nullptr;
    size_t size = 0;
    bool inMemory = false;

    static ReportInput File(const char* path) { return {path, nullptr, 0, false}; }
    static ReportInput Memory(const char* name, const void* data, size_t size) { return {name, data, size, true}; }
};

// The same run, with the report appended to `report` in memory: Written,
// LoadFailed (nothing appended), Cut, or InputChanged, where a text report
// ends with kInputChangedLine and a JSON document carries its own mark,
// as on standard output.
RunResult RunReportToMemory(const ReportInput& input, std::string& report, uint32_t sections,
                            ReportFormat format = ReportFormat::Text, LayoutChoice layout = LayoutChoice::Auto);

// The closing line a text report on standard output gets when its input
// changed while it was read.
extern const char kInputChangedLine[];

// For tests: the points of a run at which the test may change the input.
enum class RunPoint {
    InputOpened,   // before the first load step
    ImageLoaded,   // after a complete load, before the report is written
};
// Called at each point with the run's input path; empty: none.
void SetRunHookForTesting(std::function<void(RunPoint, const char* inputPath)> hook);

// The report path proposed for an input: the file name's last '.' and what
// follows become the extension (".txt", or ".json" for a JSON report); a
// file name without '.' gets it appended.
std::string DefaultOutputPath(const std::string& inputPath, const char* extension = ".txt");

}  // namespace tabrix
