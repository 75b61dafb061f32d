// A finished run converted into a headless office: 260 steps of 10 data files
// of 10,000 records (BENCH_STEPS / BENCH_RECORDS make it smaller). Reports the
// time per data file and how it splits between decoding and office calls.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "codetables.h"
#include "datafiledecoder.h"
#include "fakehost.h"
#include "frames.h"
#include "officeprobe.h"
#include "officeserver.h"
#include "privateoffice.h"
#include "runfile.h"

namespace {

unsigned setting(const char* name, unsigned fallback)
{
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? static_cast<unsigned>(std::atoi(v)) : fallback;
}

void BM_ConvertFinishedRun(benchmark::State& state)
{
    const unsigned steps = setting("BENCH_STEPS", 260), records = setting("BENCH_RECORDS", 10000), files = steps * 10;
    InitializeOfficeBridge();
    PrivateOffice office;
    office.Start();
    OfficeProbe probe(office.pipe());
    TempDir dir;
    probe.CreateWorkbook(dir.file("run.xls"), {"Foglio1", "Foglio2"});
    // Ten distinct data files, linked under every number of the run.
    std::string body = "time\tclock\tbits\tflag\r\n";
    for (unsigned code = 0; body.size() < records * 16; code = (code + 7) % 64)
        body += frames::records(frames::frame(code), frames::frame(63 - code));
    for (unsigned i = 0; i < 10; ++i)
        dir.write("template." + std::to_string(i), body);
    for (unsigned n = 1; n <= files; ++n)
        ::link(dir.file("template." + std::to_string(n % 10)).c_str(), dir.file("run." + std::to_string(n) + ".prn").c_str());

    double decodeSeconds = 0, totalSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const OfficeSettings settings = office.Settings();
        FakeHost host([settings] { return std::make_unique<OfficeServer>(settings); });
        host.settings = {dir.file("run"), dir.file("run.xls"), "", "", "A1"};
        host.live = true;
        std::thread worker([&] { convertthread(host); });
        host.WaitForPost(files - 1, 3600);
        host.stop = true;
        worker.join();
        totalSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        // The same files decoded alone.
        const auto decodeStart = std::chrono::steady_clock::now();
        CodeTables tables;
        CRunFile file;
        const std::atomic<uint32_t> startLine{2};
        for (unsigned n = 1; n < files; ++n) {
            if (n % 10 == 0)
                continue; // boundary files are not read
            file.OpenForReading(dir.file("run." + std::to_string(n) + ".prn"));
            tallydatafile(file, startLine, tables);
            file.Close();
        }
        decodeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - decodeStart).count();
    }
    const double perFile = 1e3 / (files * static_cast<double>(state.iterations()));
    state.counters["ms_per_file"] = totalSeconds * perFile;
    state.counters["decode_ms_per_file"] = decodeSeconds * perFile;
    state.counters["office_ms_per_file"] = (totalSeconds - decodeSeconds) * perFile;
}
BENCHMARK(BM_ConvertFinishedRun)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
