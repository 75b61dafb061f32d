// Simulated acquisition software: writes a run's data files step by step, with
// serial frames on channel 0 and channel 1 whose codes move with the delay.
//
//   simacq --run BASE --files-per-step N --steps S [--extra-files E] [--frames F] [--log LOG]
//          [--file-ms MS] [--live | --write-delays]
//
// Files come at a steady pace, one every MS milliseconds (default 20), as a
// real acquisition writes them whatever the readers do. After the S steps, E
// more files of the next step (default 0): the acquisition going on after the
// scan, which is what ends the last step in a reader that waits for it.
// Delays: read from Pulsewalk's newest delay file of the step (default), the step
// number times 0.1 ns (--live), or written by simacq itself after each step's
// last file, as Pulsewalk does (--write-delays, start 0, step 0.1 ns, when no
// Pulsewalk runs).
// The log gets one line per data file: "<n> <step> <delay> ch0 <codes...> ch1 <codes...>".
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "delaytext.h"
#include "wholefile.h"

namespace {

struct Options {
    std::string run, log;
    unsigned filesPerStep = 10, steps = 20, extraFiles = 0, frames = 50, fileMs = 20;
    bool live = false, writeDelays = false;
};

// A record per line: two numbers, the four bits (channel 1 third, channel 0 fourth), a flag.
void record(std::string& out, unsigned& count, int ch1, int ch0)
{
    char line[64];
    std::snprintf(line, sizeof line, "%u\t%u\t00%d%d\t1\r\n", count, (count * 7) % 1000, ch1, ch0);
    out += line;
    ++count;
}

// 18 idle zeros, the start bit, then 17 data bits whose low six are the code.
std::vector<int> framebits(unsigned code)
{
    std::vector<int> bits(18, 0);
    bits.push_back(1);
    const unsigned word = 0x10000u | (code & 0x3Fu);
    for (int i = 16; i >= 0; --i)
        bits.push_back(static_cast<int>((word >> i) & 1u));
    return bits;
}

unsigned wrap(int code) { return static_cast<unsigned>(((code % 64) + 64) % 64); }

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string name(const Options& o, unsigned n, const char* ext) { return o.run + "." + std::to_string(n) + ext; }

void writedelay(const Options& o, unsigned n, double delay)
{
    std::string why;
    if (!wholefile::Write(name(o, n, ".txt"), delaytext(delay), why))
        std::fprintf(stderr, "simacq: %s: %s\n", name(o, n, ".txt").c_str(), why.c_str());
}

// The delay in delay file n, when Pulsewalk has written it.
bool readdelay(const Options& o, unsigned n, double& delay)
{
    FILE* f = std::fopen(name(o, n, ".txt").c_str(), "rb");
    if (f == nullptr)
        return false;
    char line[128] = {};
    (void)!std::fgets(line, sizeof line, f);
    std::fclose(f);
    const std::optional<double> read = parsedelaytext(line);
    delay = read.value_or(0.0);
    return read.has_value();
}

// The run starts once Pulsewalk has set the first delay.
void waitforscan(const Options& o)
{
    for (int i = 0; i < 6000 && !exists(name(o, 1, ".txt")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!exists(name(o, 1, ".txt"))) {
        std::fprintf(stderr, "simacq: no delay file %s\n", name(o, 1, ".txt").c_str());
        std::exit(1);
    }
}

constexpr char kUse[] =
    "use: simacq --run BASE --files-per-step N --steps S [--extra-files E] [--frames F] [--log LOG]\n"
    "             [--file-ms MS] [--live | --write-delays]\n";

constexpr char kHelp[] =
    "The simulated acquisition: writes BASE.1.prn, BASE.2.prn, ... N a step (default 10) for S\n"
    "steps (default 20), one file every MS milliseconds (default 20), F frames a file (default 50)\n"
    "on both channels, whose codes move with the delay. A step's delay is read from Pulsewalk's\n"
    "newest delay file (start Pulsewalk first: simacq waits for BASE.1.txt), or is the step times\n"
    "0.1 ns (--live), or written by simacq itself as Pulsewalk would (--write-delays). E more\n"
    "files after the last step (default 0). LOG gets a line a data file with its codes.\n";

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--help" || a == "-h") {
            std::fputs(kUse, stdout);
            std::fputs(kHelp, stdout);
            std::exit(0);
        }
        if (a == "--run") o.run = v, ++i;
        else if (a == "--log") o.log = v, ++i;
        else if (a == "--files-per-step") o.filesPerStep = static_cast<unsigned>(std::atoi(v)), ++i;
        else if (a == "--steps") o.steps = static_cast<unsigned>(std::atoi(v)), ++i;
        else if (a == "--extra-files") o.extraFiles = static_cast<unsigned>(std::atoi(v)), ++i;
        else if (a == "--frames") o.frames = static_cast<unsigned>(std::atoi(v)), ++i;
        else if (a == "--file-ms") o.fileMs = static_cast<unsigned>(std::atoi(v)), ++i;
        else if (a == "--live") o.live = true;
        else if (a == "--write-delays") o.writeDelays = true;
        else {
            std::fprintf(stderr, "simacq: unknown argument %s\n", a.c_str());
            std::exit(2);
        }
    }
    if (o.run.empty() || o.filesPerStep == 0) {
        std::fputs(kUse, stderr);
        std::exit(2);
    }
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    const Options o = parse(argc, argv);
    FILE* log = o.log.empty() ? nullptr : std::fopen(o.log.c_str(), "w");
    const unsigned f = o.filesPerStep;
    const bool pulsewalk = !o.live && !o.writeDelays;
    if (o.writeDelays)
        writedelay(o, 1, 0.0);
    if (pulsewalk)
        waitforscan(o);
    double delay = 0.0;
    for (unsigned k = 0; k <= o.steps; ++k) {
        const unsigned files = k < o.steps ? f : o.extraFiles;
        if (files == 0)
            break;
        if (!pulsewalk)
            delay = k * 0.1;
        for (unsigned n = k * f + 1; n <= k * f + files; ++n) {
            // The instrument's delay when this file is taken: the step's delay
            // once Pulsewalk has set it, the one before until then. Nothing
            // waits for Pulsewalk, as nothing waits in a lab.
            if (pulsewalk)
                readdelay(o, k * f + 1, delay);
            // The codes move with the delay: one step of 0.1 ns moves channel 0
            // up by two codes and channel 1 down by three.
            const int position = static_cast<int>(std::lround(delay * 10));
            std::string text = "time\tclock\tbits\tflag\r\n";
            unsigned count = 0;
            std::string codes0, codes1;
            for (unsigned j = 0; j < o.frames; ++j) {
                const unsigned c0 = wrap(8 + 2 * position + static_cast<int>(j % 3) - 1);
                const unsigned c1 = wrap(56 - 3 * position + static_cast<int>(j % 5) - 2);
                codes0 += " " + std::to_string(c0);
                codes1 += " " + std::to_string(c1);
                const auto b0 = framebits(c0), b1 = framebits(c1);
                for (size_t i = 0; i < b0.size(); ++i)
                    record(text, count, b1[i], b0[i]);
            }
            if (FILE* out = std::fopen(name(o, n, ".prn").c_str(), "wb")) {
                std::fwrite(text.data(), 1, text.size(), out);
                std::fclose(out);
            }
            if (n == (k + 1) * f && o.writeDelays)
                writedelay(o, n + 1, (k + 1) * 0.1);
            if (log) {
                std::fprintf(log, "%u %u %.2f ch0%s ch1%s\n", n, k, delay, codes0.c_str(), codes1.c_str());
                std::fflush(log);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(o.fileMs));
        }
    }
    if (log)
        std::fclose(log);
    return 0;
}
