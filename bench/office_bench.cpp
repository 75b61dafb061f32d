// The spreadsheet output against a real headless office: time and cells per
// second of ClearSheets, of one 48-bin histogram row and of one statistics update.
#include <benchmark/benchmark.h>

#include "cexcel.h"
#include "codetables.h"
#include "officeprobe.h"
#include "officeserver.h"
#include "privateoffice.h"
#include "sheetwriters.h"

namespace {

struct Fixture {
    PrivateOffice office;
    TempDir dir;
    std::unique_ptr<OfficeServer> server;
    std::unique_ptr<CExcel> xls;
    CodeTables tables;

    Fixture()
    {
        InitializeOfficeBridge();
        office.Start();
        OfficeProbe probe(office.pipe());
        probe.CreateWorkbook(dir.file("bench.xls"), {"Foglio1", "Foglio2"});
        server = std::make_unique<OfficeServer>(office.Settings());
        xls = std::make_unique<CExcel>(*server, [](const std::string&, const std::string& text, MsgIcon) { std::fprintf(stderr, "%s\n", text.c_str()); }, "bench");
        xls->Connect(dir.file("bench.xls"), "Foglio1", "Foglio2");
        for (int bin = 0; bin <= 48; ++bin)
            for (int ch = 0; ch < 2; ++ch)
                tables.codehist[ch][bin] = bin == 24 ? 0 : 100 + static_cast<uint32_t>(bin);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void report(benchmark::State& state, double cellsPerIteration)
{
    state.counters["cells_per_s"] =
        benchmark::Counter(cellsPerIteration * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ClearSheets(benchmark::State& state)
{
    for (auto _ : state)
        fixture().xls->ClearSheets();
    report(state, 2 * 299 * 9);
}
BENCHMARK(BM_ClearSheets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_HistogramRow48Bins(benchmark::State& state)
{
    int32_t cursor = 0;
    for (auto _ : state)
        updatexls(cursor, *fixture().xls, 1, 10, 0.5, fixture().tables);
    report(state, 2 * (1 + 2 * 48));
}
BENCHMARK(BM_HistogramRow48Bins)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CodeStatistics(benchmark::State& state)
{
    for (auto _ : state)
        updatecodestat(*fixture().xls, 1, 0.5, fixture().tables);
    report(state, 2 * 64);
}
BENCHMARK(BM_CodeStatistics)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
