// A run's steps without the office: files in, rows out, as a sink records them.
#include <gtest/gtest.h>

#include <filesystem>

#include "fakehost.h"
#include "fakeserver.h"
#include "frames.h"
#include "runsteps.h"
#include "scanend.h"
#include "tempdir.h"

namespace {

// Turns each call of the steps into one line of text, so that a case compares what happened and in
// which order. Cleared and dropped rows are recorded too: no case expects them, so a stray one
// fails the comparison.
struct Recorded : StepSink {
    std::vector<std::string> events;
    void RowFinished(double delay, const CodeTables& tables, bool) override
    {
        // Channel 0 alone is summed; scan() leaves the other channel empty.
        uint32_t codes = 0;
        for (uint32_t c : tables.codehist[0])
            codes += c;
        // Four characters of the six-decimal text: 0.5 becomes "0.500000", then "0.50". This holds
        // for delays from 0 to below 10.
        events.push_back("row " + std::to_string(delay).substr(0, 4) + " ns, " + std::to_string(codes) + " codes");
    }
    void OpenRowCleared() override { events.push_back("cleared"); }
    void OpenRowDropped() override { events.push_back("dropped"); }
    void FileFault(const std::string& text) override { events.push_back(text); }
};

// A finished part of a scan under `base`: `steps` steps of three data files
// from delay `first` ns on, a step's first file with k + 1 frames; `how` it ended.
void scan(const TempDir& dir, const std::string& base, unsigned steps, double first, const std::string& how)
{
    // Files are numbered from 1 through the whole part: step k = 1 has its delay in file 4 and its
    // data in files 4 to 6.
    for (unsigned k = 0; k < steps; ++k) {
        dir.write(base + "." + std::to_string(3 * k + 1) + ".txt", std::to_string(first + k) + " ns\r\n");
        for (unsigned f = 1; f <= 3; ++f) {
            std::vector<int> ch0;
            // The first file's k + 1 frames tell the steps apart. With the third file unread, a
            // row counts k + 1 codes from the first and 1 from the second: 2, 3 and 4 for three
            // steps.
            for (unsigned i = 0; i < (f == 1 ? k + 1 : 1); ++i) {
                const auto bits = frames::frame(42);
                ch0.insert(ch0.end(), bits.begin(), bits.end());
            }
            dir.write(base + "." + std::to_string(3 * k + f) + ".prn", "h\n" + frames::records(ch0, {}));
        }
    }
    dir.write(base + ".scan.tsv", scanstartline("x") + "\n" + scanendline(how, "y", 3 * steps) + "\n");
}

// The steps driven as a worker drives them, without a wait: the run is all there.
std::vector<std::string> drive(const TempDir& dir, const std::vector<std::string>& bases, bool live = false)
{
    FakeServer server;
    FakeHost job(server);
    job.live = live;
    job.filesPerStep = 3;
    std::vector<RunPath> parts;
    for (const std::string& base : bases)
        parts.push_back(splitrunpath(dir.file(base)));
    Recorded sink;
    RunSteps steps(parts, std::make_unique<FolderWatch>(dir.path(), true), job, 1, sink);
    const StepBoundaries::Rule rule{live, 3};
    // The bound ends the test should the steps ever stop advancing.
    for (int guard = 0; guard < 1000; ++guard) {
        // Blocks are ended before the part is checked for completeness, so a part's last row goes
        // out before NextPart moves on.
        if (!steps.EndBlocks(rule))
            break;
        if (steps.PartComplete()) {
            if (!steps.NextPart())
                break;
            continue;
        }
        // ReadFile is reached only for a file that is complete. A fault ends the loop before
        // FileHandled, so the same file is not tried again.
        if (!steps.FileComplete() || !steps.ReadFile())
            break;
        steps.FileHandled();
    }
    return sink.events;
}

} // namespace

TEST(RunSteps, FilesInRowsOut)
{
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> make;
        std::vector<std::string> bases;
        bool live;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"a finished scan: each step's last file unread, the last step ended by the record",
         [](const TempDir& d) { scan(d, "run", 3, 0.5, "finished"); }, {"run"}, false,
         {"row 0.50 ns, 2 codes", "row 1.50 ns, 3 codes", "row 2.50 ns, 4 codes"}},
        {"two parts: the second's rows follow the first's",
         [](const TempDir& d) {
             scan(d, "run", 2, 0.5, "stopped");
             // k starts at 0 again in the second part, so its row has 2 codes, not 4; its delay of
             // 2.5 ns carries on from the first part's 1.5 ns.
             scan(d, "run-2", 1, 2.5, "finished");
         },
         {"run", "run-2"}, false, {"row 0.50 ns, 2 codes", "row 1.50 ns, 3 codes", "row 2.50 ns, 2 codes"}},
        {"live: every three files, delays from 0.0 by 0.1",
         [](const TempDir& d) { scan(d, "run", 2, 7.0, "finished"); }, {"run"}, true,
         {"row 0.00 ns, 2 codes", "row 0.10 ns, 3 codes"}},
        {"a data file that cannot be opened",
         [](const TempDir& d) {
             scan(d, "run", 2, 0.5, "finished");
             // A directory takes the data file's name: the name is there but cannot be read as a
             // file. The fault is the sole event expected, with no row for the first file already
             // read.
             std::filesystem::remove(d.file("run.2.prn"));
             std::filesystem::create_directory(d.file("run.2.prn"));
         },
         {"run"}, false, {"Open file error"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        c.make(dir);
        EXPECT_EQ(drive(dir, c.bases, c.live), c.rows) << c.what;
    }
}
