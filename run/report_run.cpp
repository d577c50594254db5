/*
 * Turns an input path or byte buffer into a report. Run loads the image through the ordered
 * kLoadSteps table, sorts a failure into not-a-PE (NotPeReason) or a damaged or short PE, gathers
 * DamageNotes, and only then calls the destination's write callback. The public entry points
 * differ only in that callback: a replacing file, standard output, an existing writable stream, or
 * a string. An input that changed during the read never replaces a file target; streams and
 * strings get kInputChangedLine after a text report instead.
 */
#include "run/report_run.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "image/image_file.h"
#include "platform/file_api.h"
#include "platform/file_checks.h"
#include "platform/output_file.h"
#include "platform/path_text.h"
#include "report/report_status.h"
#include "report/text/text_columns.h"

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

// LoadImage walks this array in order and stops at the first read that returns false, so
// reordering entries changes both what gets read and which step a failure is charged to.
constexpr LoadStepEntry kLoadSteps[] = {
    {LoadStep::DosHeader, &CImageFile::ReadDosHeader, "the DOS header", "dos_header"},
    {LoadStep::Signature, &CImageFile::ReadSignature, "the PE signature", "signature"},
    {LoadStep::FileHeader, &CImageFile::ReadFileHeader, "the PE file header", "file_header"},
    {LoadStep::OptionalHeader, &CImageFile::ReadOptionalHeader, "the optional header", "optional_header"},
    {LoadStep::SectionHeaders, &CImageFile::ReadSectionHeaders, "the section headers", "section_headers"},
    {LoadStep::ExportDirectory, &CImageFile::ReadExportDirectory, "the export directory", "export_directory"},
};

// A linear search; LoadStep::None and any step not in the table give nullptr, which
// DescribeLoadStep and LoadStepKey turn into "nothing" and "none".
const LoadStepEntry* FindLoadStep(LoadStep step) {
    for (const LoadStepEntry& entry : kLoadSteps)
        if (entry.step == step) return &entry;
    return nullptr;
}

// "MZ" and "PE\0\0" as the headers hold them, little-endian.
constexpr uint16_t kMzSignature = 0x5A4D;
constexpr char kPeSignature[4] = {'P', 'E', '\0', '\0'};

std::string WithOffset(const char* format, uint32_t offset) {
    char text[96];
    std::snprintf(text, sizeof text, format, offset);
    return text;
}

// A function-local static, so one hook is shared by every run in the process; it stays empty, and
// Reach does nothing, until SetRunHookForTesting sets it.
std::function<void(RunPoint, const char*)>& RunHook() {
    static std::function<void(RunPoint, const char*)> hook;
    return hook;
}

void Reach(RunPoint point, const char* inputPath) {
    if (RunHook()) RunHook()(point, inputPath);
}

// Relies on LoadStep's order: None means every step passed, and a step after OptionalHeader
// failing means the optional header was read. Failing at SectionHeaders gives true; failing at
// FileHeader gives false.
bool OptionalHeaderArrived(LoadStep failedStep) {
    return failedStep == LoadStep::None || failedStep > LoadStep::OptionalHeader;
}

// write is called only when every load step passed and the image is not refused; the RunStatus it
// returns becomes the result's status, and it may fill other fields of result itself.
template <typename WriteFn>
RunResult Run(const ReportInput& input, LayoutChoice layout, WriteFn write) {
    CImageFile image;
    image.SetFileName(input.path);
    if (input.inMemory) image.SetInputBytes(input.data, input.size);
    image.SetLayoutChoice(layout);
    RunResult result;
    LoadStatus load = LoadImage(image);
    result.failedStep = load.failedStep;
    result.inputOpened = load.opened;
    // A file the loader would not take is refused whatever its headers'
    // reads gave; the system's reason for a failed read comes first.
    if (load.reason.ok()) result.notPeImage = NotPeReason(image, load.failedStep);
    if (!result.notPeImage.empty()) {
        result.status = RunStatus::LoadFailed;
        // Charged to the DOS header when that step failed or e_magic is not MZ, otherwise to the
        // signature; an MZ file whose e_lfanew points past its end is charged to Signature.
        result.failedStep = load.failedStep == LoadStep::DosHeader || image.m_dosHeader.e_magic != kMzSignature
                                ? LoadStep::DosHeader
                                : LoadStep::Signature;
        result.inputChanged = image.InputChanged();
        return result;
    }
    result.pe32PlusReadAsPe32 = OptionalHeaderArrived(load.failedStep) && image.Pe32PlusReadAsPe32();
    // Reached with a file that looks like a PE but whose reads failed or ran out; the reason stays
    // empty when the file just ends, and DescribeLoadFailure then names the step.
    if (!load.ok()) {
        result.status = RunStatus::LoadFailed;
        result.reason = load.reason;
        result.inputChanged = image.InputChanged();
        return result;
    }
    result.damage = DamageNotes(image);
    Reach(RunPoint::ImageLoaded, input.path);
    result.status = write(image, result);
    return result;
}

RunStatus FromReportStatus(ReportStatus status) {
    switch (status) {
        case ReportStatus::Written: return RunStatus::Written;
        case ReportStatus::Cut: return RunStatus::Cut;
        case ReportStatus::Refused: return RunStatus::OutputRefused;
        case ReportStatus::InputChanged: return RunStatus::InputChanged;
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
    // The steps run even when the open failed, and a failing step replaces the open's reason;
    // opened records the open alone, which FailedStepKey uses to say "open" rather than "read".
    status.opened = status.reason.ok();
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

// An empty result means the file is taken as a damaged PE, not refused. The checks run in order:
// empty file, MZ at offset 0, DOS header step, e_lfanew inside the file, PE signature at e_lfanew.
std::string NotPeReason(CImageFile& image, LoadStep failedStep) {
    uint64_t size = image.InputSize();
    if (size == 0) return "the file is empty";
    // Read afresh: the load steps' reads follow quirks of their own (an
    // e_lfanew of 2^31 or more reads at offset 0).
    uint8_t magic[2] = {};
    if (image.ReadAt(0, magic, sizeof magic) < sizeof magic || magic[0] != 'M' || magic[1] != 'Z')
        return "no MZ signature";
    // MZ, and too short for the rest of the DOS header: a damaged image.
    if (failedStep == LoadStep::DosHeader) return {};
    // The cast makes a negative e_lfanew a value of 2^31 or more, compared against the size as an
    // unsigned offset.
    auto lfanew = static_cast<uint32_t>(image.m_dosHeader.e_lfanew);
    if (lfanew >= size) return WithOffset("e_lfanew (0x%X) points past the end of the file", lfanew);
    char signature[sizeof kPeSignature] = {};
    if (image.ReadAt(lfanew, signature, sizeof signature) < sizeof signature ||
        std::memcmp(signature, kPeSignature, sizeof signature) != 0)
        return WithOffset("no PE signature at 0x%X", lfanew);
    return {};
}

// Notes for an image that loaded but needed a field worked around; the report is still written.
// Empty when Magic names a known layout and the section count is within kMaxSectionHeaders.
std::vector<std::string> DamageNotes(const CImageFile& image) {
    std::vector<std::string> notes;
    uint16_t magic = image.m_optionalHeader.Magic;
    if (magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC && magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        notes.push_back(WithOffset("the optional header's Magic 0x%X names no layout; read in the PE32 layout", magic));
    if (image.m_fileHeader.NumberOfSections > kMaxSectionHeaders)
        notes.push_back(WithOffset("NumberOfSections is %u; only the first 96 section headers are read",
                                   image.m_fileHeader.NumberOfSections));
    return notes;
}

const char* DescribeLoadStep(LoadStep step) {
    const LoadStepEntry* entry = FindLoadStep(step);
    return entry ? entry->description : "nothing";
}

const char* LoadStepKey(LoadStep step) {
    const LoadStepEntry* entry = FindLoadStep(step);
    return entry ? entry->key : "none";
}

// Nothing is made before the same-file check; result.target is set before the refusal and open
// checks so a refused or failed target can still be named.
RunResult RunReport(const char* inputPath, const char* outputPath, uint32_t sections, ReportFormat format,
                    LayoutChoice layout, platform::Durability durability) {
    return Run(ReportInput::File(inputPath), layout, [&](CImageFile& image, RunResult& result) {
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
        ReportStatus status = report::Write(format, image, file, sections, kReportCeiling, durability);
        if (status == ReportStatus::WriteFailed) result.reason = file.Error();
        if (status == ReportStatus::InputChanged) result.inputChanged = true;
        return FromReportStatus(status);
    });
}

namespace {
// Writes the report as it is made into out, which cannot be taken back:
// standard output, a named pipe or a device. With how.gathered it is
// gathered there instead, to go out in its turn.
RunStatus WriteIntoStream(CImageFile& image, const char* inputPath, platform::File& out, bool escapeTexts,
                          ReportFormat format, uint32_t sections, const StandardOutputReport& how, RunResult& result) {
    // Builds the writer inside the caller's optional, so it lives as long as the caller's block;
    // with how.gathered it fills that buffer instead of out, tied back to out through HandOffPast
    // only when how.awaitTurn is set.
    auto writeTo = [&](std::optional<ReportWriter>& writer) -> ReportWriter& {
        if (how.gathered) {
            writer.emplace(*how.gathered, kReportCeiling);
            if (how.awaitTurn) writer->HandOffPast(how.gatheredLimit, out, how.awaitTurn);
        } else {
            writer.emplace(out, kReportCeiling);
        }
        return *writer;
    };
    ReportStatus status;
    {
        std::optional<ReportWriter> chosen;
        ReportWriter& writer = writeTo(chosen);
        // JSON escapes control bytes itself.
        writer.EscapeImageTexts(escapeTexts);
        if (how.banner && format == ReportFormat::Text) WriteBanner(writer, writer.ImageText(inputPath));
        report::Write(format, image, writer, sections);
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
        // A second writer from writeTo, so the mark is not held back by the ceiling the report may
        // already have reached.
        std::optional<ReportWriter> chosen;
        ReportWriter& mark = writeTo(chosen);
        mark.Write(kInputChangedLine);
        if (mark.Finish() == ReportStatus::WriteFailed) {
            result.reason = out.Error();
            return RunStatus::WriteFailed;
        }
    }
    return RunStatus::InputChanged;
}
}  // namespace

// Texts are escaped only when standard output is a terminal; the input check comes first so the
// report never goes into the file being read.
RunResult RunReportToStandardOutput(const char* inputPath, uint32_t sections, ReportFormat format,
                                    LayoutChoice layout, const StandardOutputReport& how) {
    return Run(ReportInput::File(inputPath), layout, [&](CImageFile& image, RunResult& result) {
        if (platform::StandardOutputIs(inputPath)) return RunStatus::OutputIsInput;
        platform::File out = platform::File::StandardOutput();
        return WriteIntoStream(image, inputPath, out, platform::StandardOutputIsTerminal(), format, sections, how,
                               result);
    });
}

RunResult RunReportIntoStream(const char* inputPath, const char* outputPath, uint32_t sections, ReportFormat format,
                              LayoutChoice layout) {
    return Run(ReportInput::File(inputPath), layout, [&](CImageFile& image, RunResult& result) {
        if (platform::IsSameFile(inputPath, outputPath)) return RunStatus::OutputIsInput;
        platform::File out = platform::File::OpenExistingForWriting(outputPath);
        if (!out.IsOpen()) {
            result.reason = out.Error();
            return RunStatus::WriteFailed;
        }
        // A terminal named by its path is shown texts as standard output is.
        bool terminal = out.IsTerminal();
        RunStatus status = WriteIntoStream(image, inputPath, out, terminal, format, sections, {}, result);
        // A failed close turns the run into WriteFailed with the close's error, but never replaces
        // the reason of an earlier write failure.
        if (!out.Close() && status != RunStatus::WriteFailed) {
            result.reason = out.Error();
            return RunStatus::WriteFailed;
        }
        return status;
    });
}

// The report goes through a writer capped at kReportCeiling, but the input-changed mark is
// appended to the string directly afterwards, so it is added even past the cap.
RunResult RunReportToMemory(const ReportInput& input, std::string& report, uint32_t sections, ReportFormat format,
                            LayoutChoice layout) {
    return Run(input, layout, [&](CImageFile& image, RunResult& result) {
        ReportStatus status;
        {
            ReportWriter writer(report, kReportCeiling);
            report::Write(format, image, writer, sections);
            status = writer.Finish();
        }
        if (!image.InputChanged()) return FromReportStatus(status);
        result.inputChanged = true;
        if (format == ReportFormat::Text) report += kInputChangedLine;
        return RunStatus::InputChanged;
    });
}

// The order decides the message: a changed input, then a system error, then the not-PE reason, and
// last a short file named by its step, e.g. "file too short for the PE file header".
std::string DescribeLoadFailure(const RunResult& result) {
    if (result.inputChanged) return "the file changed while it was read; no report is written";
    if (!result.reason.ok()) return result.reason.Message();
    if (!result.notPeImage.empty()) return "not a PE image: " + result.notPeImage;
    return std::string("file too short for ") + DescribeLoadStep(result.failedStep);
}

// A system error names whether it came from the open or a later read; otherwise the failed step's
// key, "none" when nothing failed.
const char* FailedStepKey(const RunResult& result) {
    if (!result.reason.ok()) return result.inputOpened ? "read" : "open";
    return LoadStepKey(result.failedStep);
}

void SetRunHookForTesting(std::function<void(RunPoint, const char*)> hook) { RunHook() = std::move(hook); }

// For "app.exe" with ".txt", if the dot found is the one before "exe", the result is "app.txt"; a
// path with no extension dot gets the extension appended whole.
std::string DefaultOutputPath(const std::string& inputPath, const char* extension) {
    // A '.' in a folder name must not count: the report would land outside
    // the input's folder under a name cut from the folder's.
    size_t dot = platform::ExtensionDot(inputPath);
    if (dot == std::string::npos) return inputPath + extension;
    return inputPath.substr(0, dot) + extension;
}

}  // namespace tabrix
