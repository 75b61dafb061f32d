// Finished runs of 6 steps with 10, 100, 1,000 and 10,000 data files a step
// (files of 40 records, as a fast acquisition writes them), converted into an
// in-memory workbook: the time per data file of each against the 100-file run
// (the 10-file run is mostly the start of a conversion), and its peak memory
// against the 10-file run, measured in the same run. The office is left out:
// it costs the same per step whatever the files, and the files are the point.
// One step of 100,000 files shows that memory does not grow with them.
// Each conversion runs in a child process of its own, so that its peak memory
// is its own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "fakehost.h"
#include "fakeserver.h"
#include "frames.h"
#include "tempdir.h"

namespace {

struct Figures {
    unsigned filesPerStep, steps;
    double msPerFile = 0;
    double peakMB = 0;
};

// The run: every data file a hard link of a 40-record file (a file takes at
// most 65,000 links on ext4, so a copy of it every 50,000); a delay file at
// each step's first data file, and one data file of the next step so that the
// last step ends.
void makerun(const TempDir& dir, unsigned filesPerStep, unsigned steps)
{
    std::string body = "time\tclock\tbits\tflag\r\n";
    body += frames::records(frames::frame(42), frames::frame(1)); // 36 records
    for (int i = 0; i < 4; ++i)
        body += frames::record(0, 0);
    for (unsigned n = 1; n <= filesPerStep * steps + 1; ++n) {
        const std::string templ = dir.file("template." + std::to_string(n / 50000));
        if (n % 50000 == 0 || n == 1)
            dir.write("template." + std::to_string(n / 50000), body);
        if (::link(templ.c_str(), dir.file("run." + std::to_string(n) + ".prn").c_str()) != 0)
            std::perror("steps_bench: link");
    }
    for (unsigned k = 0; k <= steps; ++k)
        dir.write("run." + std::to_string(k * filesPerStep + 1) + ".txt", std::to_string(k) + ".00 ns\r\n");
}

// Milliseconds for the conversion up to the wait after the last data file.
double convert(const TempDir& dir, unsigned files, unsigned decoders)
{
    FakeServer server;
    server.books = {fakebook("run.xls", {"Foglio1", "Foglio2"})};
    server.books[0]->path = dir.file("run.xls");
    FakeHost host{server};
    host.settings = {dir.file("run"), dir.file("run.xls"), "", "", "A1"};
    host.services.decoders = decoders;
    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&] { convertthread(host, host, host.services); });
    host.WaitForWaiting(files + 1, 3600);
    const auto end = std::chrono::steady_clock::now();
    host.stop = true;
    worker.join();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// decoders: the cores that decode (0: every one).
Figures measure(unsigned filesPerStep, unsigned steps, unsigned decoders = 0)
{
    Figures f{filesPerStep, steps};
    TempDir dir;
    makerun(dir, filesPerStep, steps);
    int out[2];
    if (::pipe(out) != 0)
        return f;
    const pid_t child = ::fork();
    if (child == 0) {
        const double ms = convert(dir, filesPerStep * steps + 1, decoders);
        (void)!::write(out[1], &ms, sizeof ms);
        ::_exit(0);
    }
    ::close(out[1]);
    double ms = 0;
    (void)!::read(out[0], &ms, sizeof ms);
    ::close(out[0]);
    rusage usage{};
    int status = 0;
    ::wait4(child, &status, 0, &usage);
    f.msPerFile = ms / (filesPerStep * steps + 1);
    f.peakMB = usage.ru_maxrss / 1024.0;
    return f;
}

void BM_FinishedRunByFilesPerStep(benchmark::State& state)
{
    std::vector<Figures> runs;
    for (auto _ : state)
        for (const auto& [filesPerStep, steps] : {std::pair{10u, 6u}, {100u, 6u}, {1000u, 6u}, {10000u, 6u}, {100000u, 1u}})
            runs.push_back(measure(filesPerStep, steps));
    const Figures &ten = runs[0], &hundred = runs[1];
    std::printf("%-22s %12s %14s %12s %16s\n", "files a step x steps", "ms per file", "against 100", "peak MB",
                "against 10");
    for (const Figures& f : runs) {
        std::printf("%8u x %-11u %12.4f %13.2fx %12.1f %+13.1f MB\n", f.filesPerStep, f.steps, f.msPerFile,
                    f.msPerFile / hundred.msPerFile, f.peakMB, f.peakMB - ten.peakMB);
        const std::string name = std::to_string(f.filesPerStep);
        state.counters["ms_per_file_" + name] = f.msPerFile;
        state.counters["peak_MB_" + name] = f.peakMB;
    }
    std::printf("goal: time per file within 1.5x of the 100-file run, peak memory within 16 MB of the 10-file run\n");
}
BENCHMARK(BM_FinishedRunByFilesPerStep)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The same run of 1,000 files a step decoded on 1, 2 and every core, in turns,
// medians of three: time per file and peak memory against one core.
void BM_FinishedRunByCores(benchmark::State& state)
{
    const unsigned all = std::max(1u, std::thread::hardware_concurrency());
    std::vector<unsigned> cores{1, 2};
    if (all > 2)
        cores.push_back(all);
    for (auto _ : state) {
        std::vector<std::vector<Figures>> runs(cores.size());
        for (int i = 0; i < 3; ++i)
            for (size_t c = 0; c < cores.size(); ++c)
                runs[c].push_back(measure(1000, 6, cores[c]));
        std::vector<Figures> median;
        for (auto& r : runs) {
            std::sort(r.begin(), r.end(), [](const Figures& a, const Figures& b) { return a.msPerFile < b.msPerFile; });
            median.push_back(r[1]);
        }
        std::printf("%-8s %12s %12s %12s\n", "cores", "ms per file", "against 1", "peak MB");
        for (size_t c = 0; c < cores.size(); ++c) {
            std::printf("%-8u %12.4f %11.2fx %12.1f\n", cores[c], median[c].msPerFile,
                        median[c].msPerFile / median[0].msPerFile, median[c].peakMB);
            state.counters["ms_per_file_cores_" + std::to_string(cores[c])] = median[c].msPerFile;
        }
    }
}
BENCHMARK(BM_FinishedRunByCores)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
