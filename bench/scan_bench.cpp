// A whole 260-step scan against the simulated pulse generator on loopback,
// every data file already there: what is left is the per-step overhead.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "scan.h"
#include "scanoptions.h"
#include "simulator.h"

namespace {

void BM_Scan260Steps(benchmark::State& state)
{
    SimulatedPulser sim;
    if (!sim.ready()) {
        state.SkipWithError("simulator did not start");
        return;
    }
    setenv("VISA_VXI11_PORT", std::to_string(sim.port()).c_str(), 1);
    TempDir dir;
    for (unsigned n = 10; n <= 2600; n += 10)
        dir.write("run." + std::to_string(n) + ".prn", "");
    ScanOptions o;
    o.runBase = dir.file("run");
    o.hasRunBase = true;
    ScanSignals signals;
    FILE* sink = std::fopen("/dev/null", "w");
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(runscan(o, "TCPIP0::127.0.0.1::inst0::INSTR", signals, sink));
        state.PauseTiming();
        // The next scan's run base must be free.
        std::remove(dir.file("run.1.txt").c_str());
        std::remove(dir.file("run.scan.tsv").c_str());
        state.ResumeTiming();
    }
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    std::fclose(sink);
    state.counters["us_per_step"] = took.count() / (kMaxSteps * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_Scan260Steps)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
