// The full report of constructed images with many exports, many imports in
// a few modules, and many modules, timed per listed row: the cost of an
// export or thunk row must not grow with the size of its table.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "image/image_file.h"
#include "report/report_parts.h"
#include "report/report_status.h"
#include "tests/pe_builder.h"
#include "tests/test_support.h"
#include "report/write_report.h"

namespace tabrix {
namespace {

using testing::PeBuilder;

std::string FunctionName(int i) { return "Function" + std::to_string(i); }

testing::Bytes ExportImage(int count) {
    PeBuilder builder;
    builder.AddSection(".text", 0x1000, 0x60000020).data.assign(0x30, 0xC3);
    builder.AddSection(".edata", 0x2000, 0x40000040);
    std::vector<testing::ExportedFunction> functions;
    for (int i = 0; i < count; ++i) functions.push_back({FunctionName(i), 0x1000 + 4 * static_cast<uint32_t>(i)});
    builder.AddExports(0x2000, "bench.dll", functions);
    return builder.Build();
}

// count imports spread over modules modules, every tenth by ordinal.
testing::Bytes ImportImage(int count, int modules) {
    PeBuilder builder;
    builder.AddSection(".text", 0x1000, 0x60000020).data.assign(0x30, 0xC3);
    builder.AddSection(".idata", 0x2000, 0xC0000040);
    std::vector<testing::ImportedModule> imported(static_cast<size_t>(modules));
    for (int m = 0; m < modules; ++m) imported[static_cast<size_t>(m)].name = "MODULE" + std::to_string(m) + ".dll";
    for (int i = 0; i < count; ++i) {
        testing::ImportedFunction function;
        if (i % 10 == 0)
            function.ordinal = static_cast<uint16_t>(i);
        else
            function.name = FunctionName(i);
        imported[static_cast<size_t>(i % modules)].functions.push_back(function);
    }
    builder.AddImports(0x2000, imported);
    return builder.Build();
}

void WriteFullReport(benchmark::State& state, const testing::Bytes& bytes, int64_t rows) {
    testing::ScratchDir dir;
    std::string input = dir.Path("bench.dll"), output = dir.Path("bench.txt");
    testing::WriteBytes(input, bytes);
    CImageFile image;
    image.SetFileName(input.c_str());
    if (LoadImage(image) != LoadStep::None) {
        state.SkipWithError("the constructed image does not load");
        return;
    }
    for (auto _ : state) {
        if (report::Write(ReportFormat::Text, image, output.c_str(), kDefaultParts) != ReportStatus::Written) {
            state.SkipWithError("the report was not written in full");
            return;
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["time_per_row"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

void BM_ReportOfExports(benchmark::State& state) {
    int count = static_cast<int>(state.range(0));
    WriteFullReport(state, ExportImage(count), count);
}

void BM_ReportOfImports(benchmark::State& state) {
    int count = static_cast<int>(state.range(0));
    WriteFullReport(state, ImportImage(count, 6), count);
}

// One import per module: the cost of the descriptor blocks themselves. Each
// ImportDescriptorWalk::Read reads its descriptor directly, so this family grows
// linearly like the others.
void BM_ReportOfModules(benchmark::State& state) {
    int count = static_cast<int>(state.range(0));
    WriteFullReport(state, ImportImage(count, count), count);
}

BENCHMARK(BM_ReportOfExports)->Arg(1000)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportOfImports)->Arg(1000)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportOfModules)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tabrix

BENCHMARK_MAIN();
