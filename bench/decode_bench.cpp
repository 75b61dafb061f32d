// Decoding throughput of a data file: our line reader + record decoder + frame
// decoders, against the bare glibc regexec reference on the same lines.
#include <benchmark/benchmark.h>
#include <regex.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "codetables.h"
#include "cregex.h"
#include "datafiledecoder.h"
#include "regexreference.h"
#include "recorddecoder.h"
#include "runfilereader.h"

namespace {

// A data file of 200,000 records carrying random frames on both channels.
const std::string& datafile()
{
    static const std::string path = [] {
        std::string p = "/tmp/tallyfold-bench-" + std::to_string(::getpid()) + ".prn";
        std::ofstream out(p, std::ios::binary);
        out << "time\tclock\tbits\tflag\r\n";
        std::mt19937 rng(7);
        for (int i = 0; i < 200000; ++i) {
            const bool idle = (i % 36) < 18;
            const unsigned bits = idle ? (i % 36 == 17 ? 3u : 0u) : rng() & 3u;
            out << i << '\t' << (i * 7) % 1000 << "\t00" << ((bits >> 1) & 1) << (bits & 1) << "\t1\r\n";
        }
        std::atexit([] { ::unlink(path.c_str()); });
        return p;
    }();
    return path;
}

size_t filesize()
{
    std::ifstream in(datafile(), std::ios::binary | std::ios::ate);
    return static_cast<size_t>(in.tellg());
}

void BM_DecodeDataFile(benchmark::State& state)
{
    CodeTables tables;
    const std::atomic<uint32_t> startLine{2};
    for (auto _ : state) {
        CRunFile file;
        file.OpenForReading(datafile());
        benchmark::DoNotOptimize(tallydatafile(file, startLine, tables));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * filesize()));
}
BENCHMARK(BM_DecodeDataFile)->Unit(benchmark::kMillisecond);

// The same decoding, one line and one CRegex match at a time.
void BM_DecodeByRegex(benchmark::State& state)
{
    CRegex record;
    record.Compile(kRecordPattern, kRecordFlags);
    CodeTables tables;
    std::string line;
    const std::atomic<uint32_t> startLine{2};
    for (auto _ : state) {
        CRunFile file;
        file.OpenForReading(datafile());
        benchmark::DoNotOptimize(TallyDataFileByRegex(file, line, startLine, record, tables));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * filesize()));
}
BENCHMARK(BM_DecodeByRegex)->Unit(benchmark::kMillisecond);

// Reading the file and finding its line ends, and nothing more.
void BM_BareLineScan(benchmark::State& state)
{
    for (auto _ : state) {
        CRunFile file;
        file.OpenForReading(datafile());
        size_t lines = 0;
        for (std::string_view block = file.NextBlock(); !block.empty(); block = file.NextBlock())
            for (const char* p = block.data(), *end = p + block.size();
                 (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr; ++p)
                ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * filesize()));
}
BENCHMARK(BM_BareLineScan)->Unit(benchmark::kMillisecond);

void BM_GlibcRegexecReference(benchmark::State& state)
{
    regex_t re;
    regcomp(&re, kRecordPattern, REG_EXTENDED | REG_NEWLINE);
    std::string text;
    {
        std::ifstream in(datafile(), std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Lines cut out once, so only regexec itself is measured.
    std::vector<std::string> lines;
    for (size_t pos = text.find('\n') + 1; pos < text.size();) {
        const size_t end = text.find('\r', pos);
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    regmatch_t match[5];
    for (auto _ : state)
        for (const auto& l : lines)
            benchmark::DoNotOptimize(regexec(&re, l.c_str(), 5, match, 0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    regfree(&re);
}
BENCHMARK(BM_GlibcRegexecReference)->Unit(benchmark::kMillisecond);

// Prints each run as usual and keeps the median throughput of each benchmark's
// repetitions, which run interleaved so that a busy moment of the machine
// falls on all of them alike.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (const auto it = run.counters.find("bytes_per_second"); it != run.counters.end() && run.aggregate_name == "median")
                m_rate[run.run_name.function_name] = it->second;
    }
    double Rate(const std::string& name) const
    {
        const auto it = m_rate.find(name);
        return it == m_rate.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> m_rate;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=7", interleaved[] = "--benchmark_enable_random_interleaving=true",
         aggregates[] = "--benchmark_report_aggregates_only=true";
    // Given first, so that the command line can still change them.
    args.insert(args.begin() + 1, {repetitions, interleaved, aggregates});
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double fast = reporter.Rate("BM_DecodeDataFile"), regexec = reporter.Rate("BM_GlibcRegexecReference"),
                 scan = reporter.Rate("BM_BareLineScan"), byRegex = reporter.Rate("BM_DecodeByRegex");
    if (fast > 0 && regexec > 0 && scan > 0 && byRegex > 0)
        std::printf("decoding: %.1fx the regexec reference (goal >= 30x), %.2fx slower than a bare line scan "
                    "(goal <= 2x), %.1fx the CRegex path\n",
                    fast / regexec, scan / fast, fast / byRegex);
    benchmark::Shutdown();
    return 0;
}
