/*
 * Runs one report. Run loads the image through LoadImage's fixed chain of header steps, then
 * records the failed step and the PE32+ flag. Only after a complete load does it call a write
 * callback: RunReport's callback writes to a replacing file, and the standard-output entry's
 * callback writes to the console. Each callback gives a RunStatus, translated from the writer's
 * ReportStatus, and Run then records whether the input shrank during writing. The step names, step
 * descriptions and default output path are separate helpers for messages and the dialog.
 */
#include "app/report_run.h"

#include "image/image_file.h"
#include "platform/file_api.h"
#include "platform/output_file.h"
#include "platform/file_checks.h"
#include "report/json_report.h"
#include "report/layout.h"

namespace tabrix {

LoadStep LoadImage(CImageFile& image) {
    // Each step takes its offset from fields an earlier one filled.
    if (!image.ReadDosHeader()) return LoadStep::DosHeader;
    if (!image.ReadSignature()) return LoadStep::Signature;
    if (!image.ReadFileHeader()) return LoadStep::FileHeader;
    if (!image.ReadOptionalHeader()) return LoadStep::OptionalHeader;
    if (!image.ReadSectionHeaders()) return LoadStep::SectionHeaders;
    if (!image.ReadExportDirectory()) return LoadStep::ExportDirectory;
    return LoadStep::None;
}

namespace {
// Refused becomes OutputRefused. WriteFailed, and any value the switch does not list, end up as
// WriteFailed.
RunStatus FromReportStatus(ReportStatus status) {
    switch (status) {
        case ReportStatus::Written: return RunStatus::Written;
        case ReportStatus::Cut: return RunStatus::Cut;
        case ReportStatus::Refused: return RunStatus::OutputRefused;
        case ReportStatus::WriteFailed: break;
    }
    return RunStatus::WriteFailed;
}

// The check relies on LoadStep being declared in load order. A failure at any step after
// OptionalHeader, or no failure at all, means the optional header was read.
bool OptionalHeaderArrived(LoadStep failedStep) {
    return failedStep == LoadStep::None || failedStep > LoadStep::OptionalHeader;
}

template <typename WriteFn>
RunResult Run(const char* inputPath, LayoutChoice layout, WriteFn write) {
    CImageFile image;
    image.SetFileName(inputPath);
    image.SetLayoutChoice(layout);
    RunResult result;
    result.failedStep = LoadImage(image);
    // The PE32+ question is asked only once the optional header was read; otherwise the flag stays
    // false.
    result.pe32PlusReadAsPe32 = OptionalHeaderArrived(result.failedStep) && image.Pe32PlusReadAsPe32();
    if (result.failedStep != LoadStep::None) {
        result.status = RunStatus::LoadFailed;
        return result;
    }
    // inputShrank is read after the callback, because the shortening it reports is noticed while
    // the report is written.
    result.status = write(image, result);
    result.inputShrank = image.InputShrank();
    return result;
}
}  // namespace

RunResult RunReport(const char* inputPath, const char* outputPath, uint32_t sections, ReportFormat format,
                    LayoutChoice layout) {
    return Run(inputPath, layout, [&](CImageFile& image, RunResult& result) {
        // Replacing the file would destroy the image the report describes.
        if (platform::IsSameFile(inputPath, outputPath)) return RunStatus::OutputIsInput;
        // refusedTarget stays Absent unless the replacing file refused the output path.
        platform::ReplacingFile file(outputPath);
        result.refusedTarget = file.Refused() ? file.Target() : platform::OutputTarget::Absent;
        if (format == ReportFormat::Json) return FromReportStatus(WriteJsonReport(image, file, sections));
        return FromReportStatus(image.WriteReport(file, sections));
    });
}

RunResult RunReportToStandardOutput(const char* inputPath, uint32_t sections, ReportFormat format,
                                    LayoutChoice layout) {
    return Run(inputPath, layout, [&](CImageFile& image, RunResult&) {
        // Checked before anything is written, since standard output can be redirected to the very
        // file being read.
        if (platform::StandardOutputIs(inputPath)) return RunStatus::OutputIsInput;
        platform::File out = platform::File::StandardOutput();
        ReportWriter writer(out);
        // JSON escapes control bytes itself.
        writer.EscapeImageTexts(platform::StandardOutputIsTerminal());
        if (format == ReportFormat::Json)
            WriteJsonReport(image, writer, sections);
        else
            image.WriteReport(writer, sections);
        return FromReportStatus(writer.Finish());
    });
}

// Every LoadStep is listed. None, and any value outside the enum, fall through to the final
// return.
const char* DescribeLoadStep(LoadStep step) {
    switch (step) {
        case LoadStep::DosHeader: return "the DOS header";
        case LoadStep::Signature: return "the PE signature";
        case LoadStep::FileHeader: return "the PE file header";
        case LoadStep::OptionalHeader: return "the optional header";
        case LoadStep::SectionHeaders: return "the section headers";
        case LoadStep::ExportDirectory: return "the export directory";
        case LoadStep::None: break;
    }
    return "nothing";
}

// The same cases as DescribeLoadStep, giving the short keys used in JSON error lines.
const char* LoadStepKey(LoadStep step) {
    switch (step) {
        case LoadStep::DosHeader: return "dos_header";
        case LoadStep::Signature: return "signature";
        case LoadStep::FileHeader: return "file_header";
        case LoadStep::OptionalHeader: return "optional_header";
        case LoadStep::SectionHeaders: return "section_headers";
        case LoadStep::ExportDirectory: return "export_directory";
        case LoadStep::None: break;
    }
    return "none";
}

std::string DefaultOutputPath(const std::string& inputPath, const char* extension) {
    size_t nameStart = 0;
    // Scanning from the end, nameStart becomes the index just past the last separator, or stays 0
    // when the path has none.
    for (size_t i = inputPath.size(); i > 0; --i) {
        if (platform::IsPathSeparator(inputPath[i - 1])) {
            nameStart = i;
            break;
        }
    }
    // A '.' in a folder name must not count: the report would land outside
    // the input's folder under a name cut from the folder's.
    size_t dot = inputPath.rfind('.');
    // With "C:\\a.b\\lib", the last '.' lies before nameStart, so ".txt" is appended to give
    // "C:\\a.b\\lib.txt". With "C:\\x\\lib.dll", the result is "C:\\x\\lib.txt".
    if (dot == std::string::npos || dot < nameStart) return inputPath + extension;
    return inputPath.substr(0, dot) + extension;
}

}  // namespace tabrix
