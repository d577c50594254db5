// Writes the JSON report of one image (every part, each image in its own
// layout) cut at each ceiling given, one document a line on standard
// output; given no ceiling, prints the size of the whole document, or of
// its first MiB. The ceiling sweep validates every cut against the schema
// with it.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <string_view>

#include "image/image_file.h"
#include "platform/file_api.h"
#include "report/part_table.h"
#include "report/report_status.h"
#include "report/text/text_columns.h"
#include "run/report_run.h"
#include "report/write_report.h"

namespace {
// "resources,version": the parts' mask, as -s reads the names.
uint32_t PartsNamed(std::string_view list) {
    uint32_t mask = 0;
    while (!list.empty()) {
        std::string_view name = list.substr(0, list.find(','));
        if (name == "full") mask |= tabrix::FullReportMask();
        if (const tabrix::ReportPart* part = tabrix::FindReportPart(name)) mask |= part->bit;
        list.remove_prefix(std::min(list.size(), name.size() + 1));
    }
    return mask;
}
}  // namespace

int main(int argc, char** argv) {
    using namespace tabrix;
    // --parts=LIST first chooses parts; every part by default.
    uint32_t parts = FullReportMask();
    constexpr std::string_view kParts = "--parts=";
    if (argc > 1 && std::string_view(argv[1]).starts_with(kParts)) {
        parts = PartsNamed(std::string_view(argv[1]).substr(kParts.size()));
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fputs("usage: write_cut_documents [--parts=LIST] IMAGE [CEILING...]\n", stderr);
        return 1;
    }
    CImageFile image;
    image.SetFileName(argv[1]);
    image.SetLayoutChoice(LayoutChoice::Auto);
    if (!LoadImage(image).ok()) {
        std::fprintf(stderr, "%s: does not load\n", argv[1]);
        return 2;
    }
    if (argc == 2) {
        platform::File nothing = platform::File::CreateForWriting("/dev/null");
        // Past a MiB the sweep has seen every kind of entry the image holds.
        ReportWriter whole(nothing, uint64_t{1} << 20);
        report::Write(ReportFormat::Json, image, whole, parts);
        uint64_t size = whole.Accepted();
        whole.Finish();
        std::printf("%llu\n", static_cast<unsigned long long>(size));
        return 0;
    }
    platform::File out = platform::File::StandardOutput();
    for (int i = 2; i < argc; ++i) {
        ReportWriter writer(out, std::strtoull(argv[i], nullptr, 10));
        report::Write(ReportFormat::Json, image, writer, parts);
        if (writer.Finish() == ReportStatus::WriteFailed) return 3;
    }
    return 0;
}
