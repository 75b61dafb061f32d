// A scan stopped and finished later under other run bases: its parts,
// converted as one scan, give the cells of the scan that was never broken.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "fakehost.h"
#include "fakeserver.h"
#include "frames.h"
#include "scanend.h"
#include "tempdir.h"

using namespace sheet;

namespace {

constexpr unsigned kFiles = 3; // data files a step; the last of each is not read

// The codes of a step's data file: each step and file its own, so that a row
// taken from the wrong step or file shows.
unsigned code(unsigned step, unsigned file, int channel) { return (step * 11 + file * 5 + channel * 23) % 64; }

// A part of a scan under run base `base`: the steps from `first` (0-based,
// in the whole scan) on, as Pulsewalk and the acquisition leave them, each
// step's delay file before its data files. `partial` data files of the step
// after the last whole one came before the scan ended as `how` (its delay
// file too, when it is not the scan's last).
void part(const TempDir& dir, const std::string& base, unsigned first, unsigned steps, const std::string& how,
          unsigned partial = 0, bool nextDelay = true)
{
    unsigned n = 1;
    for (unsigned k = first; k < first + steps + (nextDelay ? 1 : 0); ++k) {
        const char* delays[] = {"1.25 ns", "1.60 ns", "1.95 ns", "2.30 ns", "2.65 ns", "3.00 ns", "3.35 ns"};
        dir.write(base + "." + std::to_string(n) + ".txt", std::string(delays[k]) + "\r\n");
        const unsigned files = k < first + steps ? kFiles : partial;
        for (unsigned i = 0; i < files; ++i, ++n)
            dir.write(base + "." + std::to_string(n) + ".prn",
                      "h\n" + frames::records(frames::frame(code(k, i, 0)), frames::frame(code(k, i, 1))));
    }
    dir.write(base + ".scan.tsv", scanstartline("2026-12-18T10:00:00.000") + "\n" +
                                      scanendline(how, "2026-12-18T10:05:00.000", steps * kFiles) + "\n");
}

using Cells = std::map<std::pair<int32_t, int32_t>, CellValue>;

struct Outcome {
    Cells cells[2];
    std::string summary;
    std::vector<std::string> texts;
};

// The run converted (continuing `earlier`) until it says where the rows are,
// or for five seconds if it never does; what it said then.
Outcome convert(const TempDir& dir, const std::string& run, const std::vector<std::string>& earlier, bool live = false)
{
    FakeServer server;
    server.books = {fakebook("book.xls", {"Foglio1", "Foglio2"})};
    server.books[0]->path = dir.file("book.xls");
    server.books[0]->sheets[0]->cells[{1, 1}] = std::string("the user's own");
    FakeHost host{server};
    host.settings = {dir.file(run), dir.file("book.xls"), "", "", "A1"};
    for (const std::string& base : earlier)
        host.settings.continues.push_back(dir.file(base));
    host.filesPerStep = kFiles;
    host.live = live;
    std::thread worker([&] { convertthread(host, host, host.services); });
    host.WaitForSummary(5);
    const std::string said = host.LastSummary(); // before Stop says its own
    host.stop = true;
    worker.join();
    return {{server.sheetnamed("book.xls", "Foglio1").cells, server.sheetnamed("book.xls", "Foglio2").cells},
            said,
            host.Texts()};
}

// Where two sheets' cells differ first, as "row,column: got / expected"; ""
// where they agree.
std::string difference(const Cells& got, const Cells& expected)
{
    auto text = [](const Cells& cells, std::pair<int32_t, int32_t> at) {
        const auto it = cells.find(at);
        if (it == cells.end())
            return std::string("<unwritten>");
        if (const auto* d = std::get_if<double>(&it->second))
            return std::to_string(*d);
        if (const auto* i = std::get_if<int32_t>(&it->second))
            return std::to_string(*i);
        return "\"" + std::get<std::string>(it->second) + "\"";
    };
    std::set<std::pair<int32_t, int32_t>> at;
    for (const auto* cells : {&got, &expected})
        for (const auto& [where, value] : *cells)
            at.insert(where);
    for (const auto& where : at)
        if (text(got, where) != text(expected, where))
            return std::to_string(where.first) + "," + std::to_string(where.second) + ": " + text(got, where) + " / " +
                   text(expected, where);
    return "";
}

} // namespace

// Stopped in one step or another, the acquisition going on for a file or
// two or not at all, the step that was not finished is the next part's
// first: the rows, the cells beside them and the statistics column over all
// six steps are those of the scan never broken.
TEST(ScanParts, ConvertedAsOneTheyGiveTheUnbrokenScansCells)
{
    TempDir whole;
    part(whole, "run", 0, 6, "finished", 0, false);
    const Outcome unbroken = convert(whole, "run", {});
    ASSERT_EQ(unbroken.summary.rfind("Complete, the scan has finished: 6 finished rows", 0), 0u) << unbroken.summary;

    struct Case {
        const char* name;
        std::function<void(const TempDir&)> make;
        std::vector<std::string> earlier;
        const char* last; // File input's run
        const char* said;
    };
    const Case cases[] = {
        {"stopped in step 3 of 6, two files of it come",
         [](const TempDir& d) {
             part(d, "run", 0, 2, "stopped", 2);
             part(d, "run-2", 2, 4, "finished", 0, false);
         },
         {"run"},
         "run-2",
         "Complete, the scan has finished (2 parts): 6 finished rows"},
        {"stopped in step 3 of 6 before its first file",
         [](const TempDir& d) {
             part(d, "run", 0, 2, "stopped", 0);
             part(d, "run-2", 2, 4, "finished", 0, false);
         },
         {"run"},
         "run-2",
         "Complete, the scan has finished (2 parts): 6 finished rows"},
        {"the second part in a folder of its own",
         [](const TempDir& d) {
             part(d, "run", 0, 3, "stopped", 1);
             std::filesystem::create_directory(d.file("later"));
             part(d, "later/run-2", 3, 3, "finished", 0, false);
         },
         {"run"},
         "later/run-2",
         "Complete, the scan has finished (2 parts): 6 finished rows"},
        {"a chain of three: stopped in step 2, an instrument error in step 5",
         [](const TempDir& d) {
             part(d, "run", 0, 1, "stopped", 1);
             part(d, "run-2", 1, 3, "error", 2);
             part(d, "run-3", 4, 2, "finished", 0, false);
         },
         {"run", "run-2"},
         "run-3",
         "Complete, the scan has finished (3 parts): 6 finished rows"},
        {"a chain of three, the last part stopped after its last step",
         [](const TempDir& d) {
             part(d, "run", 0, 1, "stopped", 0);
             part(d, "run-2", 1, 3, "stopped", 1);
             part(d, "run-3", 4, 2, "stopped", 0, false);
         },
         {"run", "run-2"},
         "run-3",
         "Complete, the scan was stopped after data file 6 of run-3 (3 parts): 6 finished rows"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        c.make(dir);
        const Outcome joined = convert(dir, c.last, c.earlier);
        EXPECT_EQ(difference(joined.cells[0], unbroken.cells[0]), "") << c.name;
        EXPECT_EQ(difference(joined.cells[1], unbroken.cells[1]), "") << c.name;
        EXPECT_EQ(joined.summary.rfind(c.said, 0), 0u) << c.name << ": " << joined.summary;
        EXPECT_EQ(joined.texts, std::vector<std::string>{"App Stoped"}) << c.name;
    }
}

// Parts that cannot be joined are refused before the office is asked
// anything: the user's cells stay, and the message says which part and why.
TEST(ScanParts, PartsThatCannotBeJoinedAreRefusedBeforeTheWorkbook)
{
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> make;
        std::vector<std::string> earlier;
        bool live;
        const char* why;
    };
    const Case cases[] = {
        {"a mistyped earlier part", [](const TempDir&) {}, {"rn"}, false, "\", which File input continues, holds no scan: there is no rn.1.txt."},
        {"an earlier part that still runs",
         [](const TempDir& d) { d.write("run.1.txt", "1.25 ns\r\n"), d.write("run.scan.tsv", scanstartline("x") + "\n"); },
         {"run"},
         false,
         "\", which File input continues, has not ended: its record run.scan.tsv does not say how the scan ended."},
        {"the first of three without a record",
         [](const TempDir& d) {
             d.write("run.1.txt", "1.25 ns\r\n");
             part(d, "run-2", 1, 3, "stopped", 0);
         },
         {"run", "run-2"},
         false,
         "\", which \"" /* run-2 */},
        {"a part named twice", [](const TempDir& d) { part(d, "run", 0, 2, "stopped"); }, {"run", "run"}, false,
         "\" is named twice among the parts of the scan."},
        {"Live", [](const TempDir& d) { part(d, "run", 0, 2, "stopped"); }, {"run"}, true,
         "\"Live\" counts files and reads no scan record"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        c.make(dir);
        part(dir, "run-9", 2, 4, "finished", 0, false);
        const Outcome refused = convert(dir, "run-9", c.earlier, c.live);
        ASSERT_EQ(refused.texts.size(), 1u) << c.name;
        EXPECT_EQ(refused.texts[0].rfind("Not started: ", 0), 0u) << c.name << ": " << refused.texts[0];
        EXPECT_NE(refused.texts[0].find(c.why), std::string::npos) << c.name << ": " << refused.texts[0];
        EXPECT_EQ(refused.summary.rfind("Not started: ", 0), 0u) << c.name << ": " << refused.summary;
        EXPECT_EQ(refused.cells[0], (Cells{{{1, 1}, std::string("the user's own")}})) << c.name;
    }
}
