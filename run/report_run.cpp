#include "run/report_run.h"

#include "image/image_file.h"
#include "platform/file_api.h"
#include "platform/file_checks.h"
#include "platform/output_file.h"
#include "platform/path_text.h"
#include "report/json_report.h"
#include "report/report_status.h"
#include "report/text_columns.h"

namespace tabrix {

namespace {

// Each load step with its names for both kinds of message, in load order;
// each step takes its offset from fields an earlier one filled.
struct LoadStepEntry {
    LoadStep step;
    bool (CImageFile::*read)();
    const char* description;
    const char* key;
};

constexpr LoadStepEntry kLoadSteps[] = {
    {LoadStep::DosHeader, &CImageFile::ReadDosHeader, "the DOS header", "dos_header"},
    {LoadStep::Signature, &CImageFile::ReadSignature, "the PE signature", "signature"},
    {LoadStep::FileHeader, &CImageFile::ReadFileHeader, "the PE file header", "file_header"},
    {LoadStep::OptionalHeader, &CImageFile::ReadOptionalHeader, "the optional header", "optional_header"},
    {LoadStep::SectionHeaders, &CImageFile::ReadSectionHeaders, "the section headers", "section_headers"},
    {LoadStep::ExportDirectory, &CImageFile::ReadExportDirectory, "the export directory", "export_directory"},
};

const LoadStepEntry* FindLoadStep(LoadStep step) {
    for (const LoadStepEntry& entry : kLoadSteps)
        if (entry.step == step) return &entry;
    return nullptr;
}

std::function<void(RunPoint, const char*)>& RunHook() {
    static std::function<void(RunPoint, const char*)> hook;
    return hook;
}

void Reach(RunPoint point, const char* inputPath) {
    if (RunHook()) RunHook()(point, inputPath);
}

void WriteIn(ReportFormat format, CImageFile& image, ReportWriter& out, uint32_t sections) {
    if (format == ReportFormat::Json)
        WriteJsonReport(image, out, sections);
    else
        image.WriteReport(out, sections);
}

bool OptionalHeaderArrived(LoadStep failedStep) {
    return failedStep == LoadStep::None || failedStep > LoadStep::OptionalHeader;
}

template <typename WriteFn>
RunResult Run(const char* inputPath, LayoutChoice layout, WriteFn write) {
    CImageFile image;
    image.SetFileName(inputPath);
    image.SetLayoutChoice(layout);
    RunResult result;
    LoadStatus load = LoadImage(image);
    result.failedStep = load.failedStep;
    result.pe32PlusReadAsPe32 = OptionalHeaderArrived(load.failedStep) && image.Pe32PlusReadAsPe32();
    if (!load.ok()) {
        result.status = RunStatus::LoadFailed;
        result.reason = load.reason;
        result.inputChanged = image.InputChanged();
        return result;
    }
    Reach(RunPoint::ImageLoaded, inputPath);
    result.status = write(image, result);
    return result;
}

RunStatus FromReportStatus(ReportStatus status) {
    switch (status) {
        case ReportStatus::Written: return RunStatus::Written;
        case ReportStatus::Cut: return RunStatus::Cut;
        case ReportStatus::Refused: return RunStatus::OutputRefused;
        case ReportStatus::WriteFailed: break;
    }
    return RunStatus::WriteFailed;
}

}  // namespace

const char kInputChangedLine[] =
    "\r\n\r\n  INPUT CHANGED: the file changed while it was read; this report may not match it.\r\n";

LoadStatus LoadImage(CImageFile& image) {
    LoadStatus status;
    status.reason = image.OpenInput();
    Reach(RunPoint::InputOpened, image.FileName());
    for (const LoadStepEntry& entry : kLoadSteps) {
        if ((image.*entry.read)()) continue;
        status.failedStep = entry.step;
        // The open's reason, or a read's; none when the file just ends.
        status.reason = image.InputError();
        break;
    }
    return status;
}

const char* DescribeLoadStep(LoadStep step) {
    const LoadStepEntry* entry = FindLoadStep(step);
    return entry ? entry->description : "nothing";
}

const char* LoadStepKey(LoadStep step) {
    const LoadStepEntry* entry = FindLoadStep(step);
    return entry ? entry->key : "none";
}

RunResult RunReport(const char* inputPath, const char* outputPath, uint32_t sections, ReportFormat format,
                    LayoutChoice layout, platform::Durability durability) {
    return Run(inputPath, layout, [&](CImageFile& image, RunResult& result) {
        // Replacing the file would destroy the image the report describes.
        if (platform::IsSameFile(inputPath, outputPath)) return RunStatus::OutputIsInput;
        platform::ReplacingFile file(outputPath);
        result.target = file.Target();
        if (file.Refused()) return RunStatus::OutputRefused;
        if (!file.IsOpen()) {
            result.reason = file.Error();
            result.folderRefused = file.FolderRefused();
            return RunStatus::WriteFailed;
        }
        ReportStatus status;
        {
            ReportWriter out(file.Output(), kReportCeiling);
            WriteIn(format, image, out, sections);
            status = out.Finish();
        }
        if (status == ReportStatus::WriteFailed) {
            result.reason = file.Error();
            return RunStatus::WriteFailed;
        }
        // A report of a changed input never replaces what stands at the
        // output path: the temporary file goes with `file`.
        if (image.InputChanged()) {
            result.inputChanged = true;
            return RunStatus::InputChanged;
        }
        // A report cut at the ceiling is kept: it holds every byte below it.
        if (!file.Commit(durability)) {
            result.reason = file.Error();
            return RunStatus::WriteFailed;
        }
        return FromReportStatus(status);
    });
}

RunResult RunReportToStandardOutput(const char* inputPath, uint32_t sections, ReportFormat format,
                                    LayoutChoice layout) {
    return Run(inputPath, layout, [&](CImageFile& image, RunResult& result) {
        if (platform::StandardOutputIs(inputPath)) return RunStatus::OutputIsInput;
        platform::File out = platform::File::StandardOutput();
        ReportStatus status;
        {
            ReportWriter writer(out, kReportCeiling);
            // JSON escapes control bytes itself.
            writer.EscapeImageTexts(platform::StandardOutputIsTerminal());
            WriteIn(format, image, writer, sections);
            status = writer.Finish();
        }
        if (status == ReportStatus::WriteFailed) {
            result.reason = out.Error();
            return RunStatus::WriteFailed;
        }
        if (!image.InputChanged()) return FromReportStatus(status);
        // What went out cannot be taken back: it gets a mark of its own,
        // past the ceiling if need be. The JSON document carries its own.
        result.inputChanged = true;
        if (format == ReportFormat::Text) {
            ReportWriter mark(out, kReportCeiling);
            mark.Write(kInputChangedLine);
            if (mark.Finish() == ReportStatus::WriteFailed) {
                result.reason = out.Error();
                return RunStatus::WriteFailed;
            }
        }
        return RunStatus::InputChanged;
    });
}

void SetRunHookForTesting(std::function<void(RunPoint, const char*)> hook) { RunHook() = std::move(hook); }

std::string DefaultOutputPath(const std::string& inputPath, const char* extension) {
    // A '.' in a folder name must not count: the report would land outside
    // the input's folder under a name cut from the folder's.
    size_t dot = platform::ExtensionDot(inputPath);
    if (dot == std::string::npos) return inputPath + extension;
    return inputPath.substr(0, dot) + extension;
}

}  // namespace tabrix
