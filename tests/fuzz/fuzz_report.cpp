// libFuzzer target: the whole road of a report run, with the fuzzer's bytes
// as the input image: the six load steps in order, then every section and
// every optional part (-s full) into
// a report with a small ceiling so that iterations stay quick, once in each
// layout reading. Besides what the sanitizers catch, it checks that a
// report never passes its ceiling, that only a report at the ceiling says
// it was cut, and that an uncut report holds all seven banners in order;
// that the JSON document of the same image is whole JSON within the same
// ceiling, marked truncated exactly when it was cut; and that the Auto
// reading of a PE32 image whose SizeOfOptionalHeader is 224 gives the
// default report.
#include <rapidjson/document.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "run/report_run.h"
#include "image/image_file.h"
#include "platform/file_api.h"
#include "report/part_table.h"
#include "report/report_parts.h"
#include "report/text/text_columns.h"
#include "report/write_report.h"

namespace {
using namespace tabrix;

constexpr uint64_t kFuzzCeiling = 1u << 16;

// One fixed name per process, on a memory-backed folder when there is one;
// every worker of a parallel run is its own process. Each run removes its
// files again: the fuzzer ends its workers by exit, which runs no cleanup of
// ours, and a long run's workers would otherwise fill the memory folder.
std::string ScratchPath(const char* suffix) {
    const char* folder = "/dev/shm";
    if (access(folder, W_OK) != 0) {
        folder = std::getenv("TMPDIR");
        if (!folder || !*folder) folder = "/tmp";
    }
    return std::string(folder) + "/tabrix-fuzz-" + std::to_string(getpid()) + suffix;
}

const char* InputPath() {
    static const std::string path = ScratchPath(".dll");
    return path.c_str();
}

const char* ReportPath() {
    static const std::string path = ScratchPath(".txt");
    return path.c_str();
}

const char* JsonPath() {
    static const std::string path = ScratchPath(".json");
    return path.c_str();
}

void Check(bool condition, const char* invariant) {
    if (condition) return;
    std::fprintf(stderr, "tabrix fuzz: invariant broken: %s\n", invariant);
    std::abort();
}

std::string ReadReport(uint32_t size, const char* path = ReportPath()) {
    std::string text(size, '\0');
    platform::File report = platform::File::OpenForReading(path);
    text.resize(report.Read(text.data(), size));
    return text;
}

bool HasBannersInOrder(std::string_view report) {
    static const char* const kTitles[] = {"FILE INFORMATION", "DOS HEADER",   "FILE HEADER", "OPTIONAL HEADER",
                                          "SECTION HEADER",   "EXPORT TABLE", "IMPORT TABLE"};
    const std::string indent(kTitleIndent, ' ');
    size_t from = 0;
    for (const char* title : kTitles) {
        size_t at = report.find("\r\n" + indent + title + "\r\n", from);
        if (at == std::string_view::npos) return false;
        from = at + 1;
    }
    return true;
}

struct Outcome {
    LoadStep step = LoadStep::None;
    std::string report;
    bool readAsPe32With224ByteHeader = false;
};

// The text report and the JSON document of the image in one layout reading.
Outcome ReportIn(LayoutChoice layout) {
    CImageFile image;
    image.SetFileName(InputPath());
    image.SetLayoutChoice(layout);
    Outcome outcome;
    outcome.step = LoadImage(image).failedStep;
    if (outcome.step != LoadStep::None) return outcome;
    outcome.readAsPe32With224ByteHeader =
        image.Layout() == ImageLayout::Pe32 && image.m_fileHeader.SizeOfOptionalHeader == sizeof(IMAGE_OPTIONAL_HEADER32);

    ReportStatus status;
    {
        platform::File out = platform::File::CreateForWriting(ReportPath());
        ReportWriter writer(out, kFuzzCeiling);
        report::Write(ReportFormat::Text, image, writer, FullReportMask());
        status = writer.Finish();
    }
    uint32_t written = platform::File::OpenForReading(ReportPath()).Size();
    Check(status != ReportStatus::WriteFailed, "the report could be written");
    Check(written <= kFuzzCeiling, "a report never passes its ceiling");
    outcome.report = ReadReport(written);
    if (status == ReportStatus::Cut) {
        Check(written == kFuzzCeiling, "a cut report ends exactly at the ceiling");
    } else {
        Check(HasBannersInOrder(outcome.report), "an uncut report holds all seven banners in order");
    }

    {
        platform::File out = platform::File::CreateForWriting(JsonPath());
        ReportWriter writer(out, kFuzzCeiling);
        report::Write(ReportFormat::Json, image, writer, FullReportMask());
        status = writer.Finish();
    }
    written = platform::File::OpenForReading(JsonPath()).Size();
    Check(status != ReportStatus::WriteFailed, "the JSON document could be written");
    Check(written <= kFuzzCeiling, "a JSON document never passes its ceiling");
    std::string json = ReadReport(written, JsonPath());
    rapidjson::Document document;
    document.Parse(json.c_str(), json.size());
    Check(!document.HasParseError() && document.IsObject(), "a JSON document, cut or not, is whole JSON");
    Check(document["truncated"].GetBool() == (status == ReportStatus::Cut),
          "a JSON document says truncated exactly when it was cut");
    return outcome;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        platform::File input = platform::File::CreateForWriting(InputPath());
        if (!input.Write(data, static_cast<uint32_t>(size))) std::abort();
    }
    Outcome pe32 = ReportIn(LayoutChoice::Pe32);
    Outcome automatic = ReportIn(LayoutChoice::Auto);
    if (automatic.readAsPe32With224ByteHeader) {
        Check(automatic.step == pe32.step && automatic.report == pe32.report,
              "the Auto reading of a PE32 image with a 224-byte optional header is the default one");
    }
    for (const char* path : {InputPath(), ReportPath(), JsonPath()}) std::remove(path);
    return 0;
}
