// A finished run converted into a headless office: 260 steps of 10 data files
// of 10,000 records (BENCH_STEPS / BENCH_RECORDS make it smaller). Reports the
// time per data file, how it splits between decoding and office calls, and the
// ratio against the reference path measured in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <thread>
#include <vector>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "codetables.h"
#include "cregex.h"
#include "datafiledecoder.h"
#include "regexreference.h"
#include "fakehost.h"
#include "frames.h"
#include "histogrammodel.h"
#include "officeprobe.h"
#include "officeserver.h"
#include "privateoffice.h"
#include "recorddecoder.h"
#include "runfilereader.h"

namespace {

unsigned setting(const char* name, unsigned fallback)
{
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? static_cast<unsigned>(std::atoi(v)) : fallback;
}

// The office as it was written to before range calls: every range write is
// refused here, so each write falls back to one call per cell. Clearing stays
// a range call: a run's area is far too large to clear cell by cell.
class CellByCellOffice : public OfficeServer {
public:
    using OfficeServer::OfficeServer;
    void SetBlocks(const sheet::Handle&, const std::vector<sheet::CellBlock>&) override
    {
        throw sheet::StatusFailure("cell by cell");
    }
};

// A host that keeps the histogram view's model up to date as the dialog does:
// the worker copies its tables at each write, the model takes them.
class ViewingHost : public FakeHost {
public:
    using FakeHost::FakeHost;
    void BlockWritten(int32_t row, double delay, const CodeTables& tables, bool finished) override
    {
        const HistogramModel::Counts counts = tables.codehist;
        std::lock_guard lock(m_view);
        m_model.SetBlock(row, delay, counts, finished);
    }
    void StatisticsWritten(const CodeTables& tables) override
    {
        const HistogramModel::Shares shares = tables.codestat;
        std::lock_guard lock(m_view);
        m_model.SetStatistics(shares);
    }

private:
    std::mutex m_view;
    HistogramModel m_model;
};

struct Run {
    PrivateOffice office;
    TempDir dir;
    unsigned files = 0;

    Run()
    {
        const unsigned steps = setting("BENCH_STEPS", 260), records = setting("BENCH_RECORDS", 10000);
        files = steps * 10;
        InitializeOfficeBridge();
        office.Start();
        OfficeProbe probe(office.pipe());
        probe.CreateWorkbook(dir.file("run.xls"), {"Foglio1", "Foglio2"});
        // Ten distinct data files, linked under every number of the run.
        std::string body = "time\tclock\tbits\tflag\r\n";
        for (unsigned code = 0; body.size() < records * 16; code = (code + 7) % 64)
            body += frames::records(frames::frame(code), frames::frame(63 - code));
        for (unsigned i = 0; i < 10; ++i)
            dir.write("template." + std::to_string(i), body);
        for (unsigned n = 1; n <= files; ++n)
            ::link(dir.file("template." + std::to_string(n % 10)).c_str(), dir.file("run." + std::to_string(n) + ".prn").c_str());
    }

    // Seconds for the whole conversion, up to the wait for the last file.
    template <typename Server, typename Host = FakeHost>
    double Convert()
    {
        const auto start = std::chrono::steady_clock::now();
        const OfficeSettings settings = office.Settings();
        Host host([settings] { return std::make_unique<Server>(settings); });
        host.settings = {dir.file("run"), dir.file("run.xls"), "", "", "A1"};
        host.live = true;
        std::thread worker([&] { convertthread(host, host, host.services); });
        host.WaitForPost(files - 1, 3600);
        host.stop = true;
        worker.join();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // Seconds for decoding the files the conversion reads, by one decoder.
    template <typename Decoder>
    double Decode(Decoder decode)
    {
        const auto start = std::chrono::steady_clock::now();
        CodeTables tables;
        CRunFile file;
        for (unsigned n = 1; n < files; ++n) {
            if (n % 10 == 0)
                continue; // boundary files are not read
            file.OpenForReading(dir.file("run." + std::to_string(n) + ".prn"));
            decode(file, tables);
            file.Close();
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

double median(double (&t)[3])
{
    std::sort(std::begin(t), std::end(t));
    return t[1];
}

void BM_ConvertFinishedRun(benchmark::State& state)
{
    Run run;
    const std::atomic<uint32_t> startLine{2};
    CRegex record;
    record.Compile(kRecordPattern, kRecordFlags);
    std::string line;
    double fast = 0, viewed = 0, cells = 0, decodeFast = 0, decodeRegex = 0;
    // The office warms up over its first conversions (its first clear of a
    // session alone takes over a second): one is not timed, and each fast path
    // counts with the median of three, taken in turns.
    run.Convert<OfficeServer>();
    for (auto _ : state) {
        double plain[3], withView[3];
        for (int i = 0; i < 3; ++i) {
            plain[i] = run.Convert<OfficeServer>();
            withView[i] = run.Convert<OfficeServer, ViewingHost>();
        }
        fast += median(plain);
        viewed += median(withView);
        cells += run.Convert<CellByCellOffice>();
        decodeFast += run.Decode([&](CRunFile& f, CodeTables& t) { tallydatafile(f, startLine, t); });
        decodeRegex += run.Decode([&](CRunFile& f, CodeTables& t) { TallyDataFileByRegex(f, line, startLine, record, t); });
    }
    // The reference: writes cell by cell and the CRegex decoder, without
    // range calls and the one-pass decoder.
    const double reference = cells - decodeFast + decodeRegex;
    const double perFile = 1e3 / (run.files * static_cast<double>(state.iterations()));
    state.counters["ms_per_file"] = fast * perFile;
    state.counters["decode_ms_per_file"] = decodeFast * perFile;
    state.counters["office_ms_per_file"] = (fast - decodeFast) * perFile;
    state.counters["reference_ms_per_file"] = reference * perFile;
    state.counters["reference_over_fast"] = reference / fast;
    std::printf("conversion: %.2f s against %.1f s for the reference (cell by cell, CRegex): %.1fx faster (goal >= 150x)\n",
                fast / state.iterations(), reference / state.iterations(), reference / fast);
    std::printf("of it decoding %.2f s (%.0f %%), office calls and the rest %.2f s (%.0f %%)\n", decodeFast / state.iterations(),
                100 * decodeFast / fast, (fast - decodeFast) / state.iterations(), 100 * (fast - decodeFast) / fast);
    std::printf("with the histogram view's model fed: %.1f s (%+.1f %% against the same run without)\n",
                viewed / state.iterations(), 100.0 * (viewed - fast) / fast);
}
BENCHMARK(BM_ConvertFinishedRun)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// A finished run with its delay files, 130 steps of 10 data files of 10,000
// records (BENCH_CORES_STEPS / BENCH_CORES_RECORDS), converted with 1, 2 and
// every core decoding, against its floor: the same steps with 10 records a
// file (the start, the workbook, a row a step). Medians of three, in turns.
void BM_ConvertOnEveryCore(benchmark::State& state)
{
    const unsigned steps = setting("BENCH_CORES_STEPS", 130), records = setting("BENCH_CORES_RECORDS", 10000);
    InitializeOfficeBridge();
    PrivateOffice office;
    office.Start();
    const OfficeSettings settings = office.Settings();
    struct Folder {
        TempDir dir;
        unsigned files = 0;
    };
    auto makerun = [&](Folder& f, unsigned perFile) {
        OfficeProbe probe(office.pipe());
        probe.CreateWorkbook(f.dir.file("run.xls"), {"Foglio1", "Foglio2"});
        std::string body = "time\tclock\tbits\tflag\r\n";
        for (unsigned code = 0; body.size() < perFile * 16; code = (code + 7) % 64)
            body += frames::records(frames::frame(code), frames::frame(63 - code));
        for (unsigned i = 0; i < 10; ++i)
            f.dir.write("template." + std::to_string(i), body);
        f.files = steps * 10 + 1;
        for (unsigned n = 1; n <= f.files; ++n)
            ::link(f.dir.file("template." + std::to_string(n % 10)).c_str(),
                   f.dir.file("run." + std::to_string(n) + ".prn").c_str());
        for (unsigned k = 0; k <= steps; ++k)
            f.dir.write("run." + std::to_string(k * 10 + 1) + ".txt", std::to_string(k) + ".00 ns\r\n");
    };
    Folder run, floor;
    makerun(run, records);
    makerun(floor, 10);
    auto convert = [&](const Folder& f, unsigned decoders) {
        const auto start = std::chrono::steady_clock::now();
        FakeHost host([settings] { return std::make_unique<OfficeServer>(settings); });
        host.services.decoders = decoders;
        host.settings = {f.dir.file("run"), f.dir.file("run.xls"), "", "", "A1"};
        std::thread worker([&] { convertthread(host, host, host.services); });
        host.WaitForWaiting(f.files + 1, 3600);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        host.stop = true;
        worker.join();
        return seconds;
    };
    const unsigned all = std::max(1u, std::thread::hardware_concurrency());
    std::vector<unsigned> cores{1, 2};
    if (all > 2)
        cores.push_back(all);
    convert(floor, 1); // the office's first conversions of a session are slower
    for (auto _ : state) {
        std::vector<std::array<double, 3>> times(cores.size() + 1);
        for (int i = 0; i < 3; ++i) {
            times[0][i] = convert(floor, 1);
            for (size_t c = 0; c < cores.size(); ++c)
                times[c + 1][i] = convert(run, cores[c]);
        }
        auto med = [](std::array<double, 3> t) {
            std::sort(t.begin(), t.end());
            return t[1];
        };
        const double floorTime = med(times[0]);
        std::printf("%u steps x 10 files x %u records; floor (10 records a file) %.3f s\n", steps, records, floorTime);
        for (size_t c = 0; c < cores.size(); ++c) {
            const double t = med(times[c + 1]);
            std::printf("  %u core%s: %.3f s, %.2fx the floor\n", cores[c], cores[c] == 1 ? "" : "s", t, t / floorTime);
            state.counters["over_floor_" + std::to_string(cores[c])] = t / floorTime;
        }
    }
}
BENCHMARK(BM_ConvertOnEveryCore)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
