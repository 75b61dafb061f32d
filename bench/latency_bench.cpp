// How soon each program acts on a file that appears in the run folder, with the
// folder's notifications and, in the same run, without them (as on a network
// share, where both programs look every 100 ms):
// - Pulsewalk: its next delay file after the step's last data file exists;
// - Gridmule: a data file's counts in the workbook after its successor exists
//   (when the worker's write into a headless office has returned).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "fakehost.h"
#include "foldernotifications.h"
#include "frames.h"
#include "officeprobe.h"
#include "officeserver.h"
#include "privateoffice.h"
#include "scan.h"
#include "scanoptions.h"
#include "simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Looks every 0.1 ms, so the measure adds at most that much.
bool waitfor(const std::string& path, double seconds = 10)
{
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!exists(path))
        if (Clock::now() > end)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    return true;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
    double p50 = 0, p90 = 0;
};

Figures percentiles(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[v.size() * 9 / 10]};
}

// One file a step: delay file k + 1 is step k's, data file k + 1 ends it.
std::vector<double> PulsewalkLatencies(const SimulatedPulser& sim, int steps)
{
    setenv("VISA_VXI11_PORT", std::to_string(sim.port()).c_str(), 1);
    TempDir dir;
    ScanOptions o;
    o.runBase = dir.file("run");
    o.hasRunBase = true;
    o.filesPerStep = 1;
    o.steps = steps;
    ScanSignals signals;
    FILE* sink = std::fopen("/dev/null", "w");
    std::thread scan([&] { runscan(o, "TCPIP0::127.0.0.1::inst0::INSTR", signals, sink); });
    std::vector<double> took;
    for (int k = 0; k < steps; ++k) {
        if (!waitfor(dir.file("run." + std::to_string(k + 1) + ".txt")))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // Pulsewalk waits by now
        dir.write("run." + std::to_string(k + 1) + ".prn", "data");
        const auto created = Clock::now();
        if (k + 1 < steps && waitfor(dir.file("run." + std::to_string(k + 2) + ".txt")))
            took.push_back(ms(Clock::now() - created));
    }
    scan.join();
    std::fclose(sink);
    return took;
}

// Notes when the worker first writes the block after it announced a file.
class TimedHost : public FakeHost {
public:
    using FakeHost::FakeHost;
    void BlockWritten(int32_t row, double delay, const CodeTables& tables, bool finished) override
    {
        FakeHost::BlockWritten(row, delay, tables, finished);
        std::lock_guard lock(m_times);
        if (m_reading != 0 && !written.count(m_reading))
            written[m_reading] = Clock::now();
    }
    void Reading(uint32_t n)
    {
        std::lock_guard lock(m_times);
        m_reading = n;
    }
    std::map<uint32_t, Clock::time_point> Written()
    {
        std::lock_guard lock(m_times);
        return written;
    }

private:
    std::mutex m_times;
    uint32_t m_reading = 0;
    std::map<uint32_t, Clock::time_point> written;
};

// Live blocks of 10 files, a file every 120 ms (a lab's acquisition takes a
// few a second, slower than the 100 ms polls); the first block, where the
// office makes its containers, is left out.
std::vector<double> GridmuleLatencies(const PrivateOffice& office, const std::string& workbook, TempDir& dir, int files)
{
    const OfficeSettings settings = office.Settings();
    TimedHost host([settings] { return std::make_unique<OfficeServer>(settings); });
    host.settings = {dir.file("run"), workbook, "", "", "A1"};
    host.live = true;
    host.onPost = [&host](uint32_t n) { host.Reading(n); };
    std::thread worker([&] { convertthread(host, host, host.services); });
    const std::string body = "time\tclock\tbits\tflag\r\n" + frames::records(frames::frame(9), frames::frame(54));
    std::map<uint32_t, Clock::time_point> created;
    for (int n = 1; n <= files; ++n) {
        dir.write("run." + std::to_string(n) + ".prn", body);
        created[static_cast<uint32_t>(n)] = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
    host.WaitForPost(static_cast<uint32_t>(files - 1), 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    host.stop = true;
    worker.join();
    std::vector<double> took;
    for (const auto& [n, when] : host.Written())
        if (n > 10 && created.count(n + 1))
            took.push_back(ms(when - created[n + 1]));
    for (int n = 1; n <= files; ++n)
        std::remove(dir.file("run." + std::to_string(n) + ".prn").c_str());
    return took;
}

void Report(benchmark::State& state, const char* name, const char* what, const std::vector<double>& notified,
            const std::vector<double>& polled, double goal)
{
    const Figures on = percentiles(notified), off = percentiles(polled);
    state.counters[std::string(name) + "_p50_ms"] = on.p50;
    state.counters[std::string(name) + "_p90_ms"] = on.p90;
    state.counters[std::string(name) + "_polling_p50_ms"] = off.p50;
    std::printf("%s: %s p50 %.2f ms, p90 %.2f ms (%zu files); polling every 100 ms: p50 %.1f ms, p90 %.1f ms; "
                "%.0fx sooner (goal p50 <= %.0f ms: %s)\n",
                name, what, on.p50, on.p90, notified.size(), off.p50, off.p90, off.p50 / on.p50, goal,
                on.p50 <= goal ? "met" : "not met");
}

void BM_PulsewalkNextDelayFile(benchmark::State& state)
{
    SimulatedPulser sim;
    if (!sim.ready()) {
        state.SkipWithError("simulator did not start");
        return;
    }
    std::vector<double> notified, polled;
    for (auto _ : state) {
        SetFolderNotifications(true);
        notified = PulsewalkLatencies(sim, 40);
        SetFolderNotifications(false);
        polled = PulsewalkLatencies(sim, 20);
        SetFolderNotifications(true);
    }
    Report(state, "pulsewalk", "next delay file after the step's last data file", notified, polled, 5);
}
BENCHMARK(BM_PulsewalkNextDelayFile)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_GridmuleCountsInTheWorkbook(benchmark::State& state)
{
    InitializeOfficeBridge();
    PrivateOffice office;
    office.Start();
    TempDir dir;
    {
        OfficeProbe probe(office.pipe());
        probe.CreateWorkbook(dir.file("run.xls"), {"Foglio1", "Foglio2"});
    }
    std::vector<double> notified, polled;
    for (auto _ : state) {
        SetFolderNotifications(true);
        notified = GridmuleLatencies(office, dir.file("run.xls"), dir, 60);
        SetFolderNotifications(false);
        polled = GridmuleLatencies(office, dir.file("run.xls"), dir, 40);
        SetFolderNotifications(true);
    }
    Report(state, "gridmule", "a data file's counts in the workbook after its successor exists", notified, polled, 10);
}
BENCHMARK(BM_GridmuleCountsInTheWorkbook)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
