// The spreadsheet output against a real headless office: time and cells per
// second of ClearSheets, of one 48-bin histogram row and of one statistics update.
#include <benchmark/benchmark.h>

#include "cexcel.h"
#include "codetables.h"
#include "officeprobe.h"
#include "officeserver.h"
#include "privateoffice.h"
#include "sheetwriters.h"
#include "urpcounter.h"

namespace {

struct Fixture {
    PrivateOffice office;
    std::unique_ptr<UrpCounter> counter;
    std::unique_ptr<OfficeProbe> probe;
    TempDir dir;
    std::unique_ptr<OfficeServer> server;
    std::unique_ptr<CExcel> xls;
    CodeTables tables;

    Fixture()
    {
        InitializeOfficeBridge();
        office.Start();
        // Every call goes through a counter of the office's messages: the
        // probe's too, as the office's objects keep the bridge they came by.
        counter = std::make_unique<UrpCounter>(office.Settings().pipe, office.Settings().pipe + "_counted");
        probe = std::make_unique<OfficeProbe>(counter->Pipe());
        probe->CreateWorkbook(dir.file("bench.xls"), {"Foglio1", "Foglio2"});
        probe->OpenHidden(dir.file("bench.xls"));
        OfficeSettings settings = office.Settings();
        settings.pipe = counter->Pipe();
        server = std::make_unique<OfficeServer>(settings);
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

// Cells per second, and the office's replies (each one a round trip we waited
// for) per sheet written per iteration.
void report(benchmark::State& state, double cellsPerIteration, uint64_t repliesBefore)
{
    state.counters["cells_per_s"] =
        benchmark::Counter(cellsPerIteration * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["round_trips_per_sheet"] =
        double(fixture().counter->FromOffice() - repliesBefore) / double(state.iterations()) / 2;
}

void BM_ClearSheets(benchmark::State& state)
{
    const uint64_t before = fixture().counter->FromOffice();
    for (auto _ : state)
        fixture().xls->ClearSheets();
    report(state, 2 * 299 * 9, before);
}
BENCHMARK(BM_ClearSheets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_HistogramRow48Bins(benchmark::State& state)
{
    updatexls(*fixture().xls, 1, 10, 0.5, fixture().tables); // the steady state: after the first row
    const uint64_t before = fixture().counter->FromOffice();
    for (auto _ : state)
        updatexls(*fixture().xls, 1, 10, 0.5, fixture().tables);
    report(state, 2 * (1 + 2 * 48), before);
}
BENCHMARK(BM_HistogramRow48Bins)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CodeStatistics(benchmark::State& state)
{
    const uint64_t before = fixture().counter->FromOffice();
    for (auto _ : state)
        writecodestat(*fixture().xls, 1, fixture().tables);
    report(state, 2 * 64, before);
}
BENCHMARK(BM_CodeStatistics)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
