#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "fakehost.h"
#include "fakeserver.h"
#include "frames.h"
#include "process.h"
#include "tempdir.h"
#include "workbooklock.h"

using namespace sheet;

namespace {

std::string username()
{
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? pw->pw_name : "";
}

std::string hostname()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

}

namespace {

// The fake office makes no copies: where the rows are says so, with why.
const std::string kNoCopy = "; no copy: This server makes no copies";

}

namespace {

constexpr unsigned kCode0 = 42; // bin 6 on channel 0
constexpr unsigned kCode1 = 1;  // bin 47 on channel 1
constexpr unsigned kOther = 0;  // bin 48: files that must not be read carry this

class Worker : public ::testing::Test {
protected:
    // The workbook's path is the test's own: conversions into one workbook
    // exclude each other, also across test processes.
    Worker()
    {
        server.books = {fakebook("run.xls", {"Foglio1", "Foglio2"})};
        server.books[0]->path = dir.file("run.xls");
        host.settings = {dir.file("run"), dir.file("run.xls"), "", "", "B3"};
    }
    ~Worker() override
    {
        host.stop = true;
        if (worker.joinable())
            worker.join();
    }

    void data(unsigned n, unsigned code0 = kCode0, unsigned code1 = kCode1, const std::string& tail = "")
    {
        dir.write("run." + std::to_string(n) + ".prn",
                  "time\tclock\tbits\tflag\r\n" + frames::records(frames::frame(code0), frames::frame(code1)) + tail);
    }
    void delay(unsigned n, const std::string& text) { dir.write("run." + std::to_string(n) + ".txt", text); }
    void start()
    {
        worker = std::thread([this] { convertthread(host, host, host.services); });
    }
    // Stops the worker once it waits for file `awaited`.
    void stopwhilewaitingfor(uint32_t awaited)
    {
        ASSERT_TRUE(host.WaitForWaiting(awaited));
        host.stop = true;
        worker.join();
    }
    CellValue cell(const char* sheet, int row, int column)
    {
        const auto& cells = server.sheetnamed("run.xls", sheet).cells;
        const auto it = cells.find({row, column});
        return it == cells.end() ? CellValue(std::string("<unwritten>")) : it->second;
    }
    // The histogram row as (delay, bin, count, bin, count ...), from column B.
    // A finished run of three blocks of ten files (0, 1 and 2 ns) and the first file of a fourth.
    void threeblocks()
    {
        for (unsigned n = 1; n <= 31; ++n) {
            data(n, n % 10 == 0 ? kOther : kCode0);
            if (n % 10 == 1)
                delay(n, std::to_string(n / 10) + ".00 ns\r\n");
        }
    }
    std::vector<CellValue> row(const char* sheet, int r)
    {
        std::vector<CellValue> out;
        out.push_back(cell(sheet, r, 2));
        for (int c = 3; std::get_if<std::string>(&out.back()) == nullptr || c == 3; c += 3) {
            const CellValue bin = cell(sheet, r, c);
            if (!std::get_if<int32_t>(&bin))
                break;
            out.push_back(bin);
            out.push_back(cell(sheet, r, c + 1));
        }
        return out;
    }

    TempDir dir;
    FakeServer server;
    FakeHost host{server};
    std::thread worker;
};

using Row = std::vector<CellValue>;

// A run of its own for one case of a table: a folder, a workbook with both sheets, a host.
struct OwnRun {
    OwnRun()
    {
        server.books = {fakebook("run.xls", {"Foglio1", "Foglio2"})};
        server.books[0]->path = dir.file("run.xls");
        host.settings = {dir.file("run"), dir.file("run.xls"), "", "", "A1"};
    }
    TempDir dir;
    FakeServer server;
    FakeHost host{server};
};

} // namespace

TEST_F(Worker, LiveBlocksOfNFiles)
{
    host.live = true;
    for (unsigned n = 1; n <= 30; ++n)
        data(n, n % 10 == 0 ? kOther : kCode0, n % 10 == 0 ? kOther : kCode1);
    start();
    stopwhilewaitingfor(31);
    std::vector<uint32_t> expected;
    for (uint32_t n = 1; n <= 29; ++n)
        expected.push_back(n);
    EXPECT_EQ(host.Posted(), expected) << "file 30 is announced only once file 31 exists";
    EXPECT_EQ(row("Foglio1", 3), (Row{0.0, 6, 9}));
    EXPECT_EQ(row("Foglio2", 3), (Row{0.0, 47, 9}));
    EXPECT_EQ(row("Foglio1", 4), (Row{0.1, 6, 9}));
    EXPECT_EQ(row("Foglio1", 5), (Row{0.1 + 0.1, 6, 9}));
    EXPECT_EQ(row("Foglio1", 6), (Row{0.1 + 0.1 + 0.1})) << "the wait for file 31 writes the empty fourth block";
    EXPECT_DOUBLE_EQ(std::get<double>(cell("Foglio1", 3 + 6, 20)), 0.3);
    EXPECT_DOUBLE_EQ(std::get<double>(cell("Foglio2", 3 + 47, 20)), 0.3);
    EXPECT_DOUBLE_EQ(std::get<double>(cell("Foglio1", 3 + 48, 20)), 0.0);
    EXPECT_EQ(host.settings.sheetName, "Foglio1");
    EXPECT_EQ(host.settings.sheetName2, "Foglio2");
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].text, "App Stoped");
    EXPECT_EQ(host.Messages()[0].caption, "TallyApp");
    EXPECT_EQ(host.Messages()[0].icon, MsgIcon::Information);
    EXPECT_EQ(server.calculation, kCalculationAutomatic) << "closed";
}

TEST_F(Worker, DelayFilesMarkTheBoundaries)
{
    for (unsigned n = 1; n <= 25; ++n)
        data(n, n % 10 == 0 ? kOther : kCode0);
    delay(1, "5.00 ns\r\n");
    delay(11, "6.00 ns\r\n");
    delay(21, "7.25 ns\r\n");
    start();
    stopwhilewaitingfor(26);
    EXPECT_EQ(row("Foglio1", 3), (Row{5.0, 6, 9})) << "delay file 1 labels the first block";
    EXPECT_EQ(row("Foglio1", 4), (Row{6.0, 6, 9}));
    EXPECT_EQ(row("Foglio1", 5), (Row{7.25, 6, 4})) << "the unfinished block as far as it was read when the wait began";
    EXPECT_DOUBLE_EQ(std::get<double>(cell("Foglio1", 3 + 6, 20)), 0.2) << "the unfinished block adds nothing";
    EXPECT_EQ(host.Texts(), std::vector<std::string>{"App Stoped"});
}

TEST_F(Worker, DelayFileWrittenDuringTheWaitStillMarksTheBoundary)
{
    // As in the lab: Pulsewalk writes delay file 6 after data file 5 came,
    // while the worker already waits in the pass of file 5, and the
    // acquisition writes data file 6 after that.
    for (unsigned n = 1; n <= 5; ++n)
        data(n, n == 5 ? kOther : kCode0);
    start();
    ASSERT_TRUE(host.WaitForWaiting(6)); // in the pass of file 5
    delay(6, "9.50 ns\r\n");
    data(6);
    stopwhilewaitingfor(7);
    EXPECT_EQ(row("Foglio1", 3), (Row{0.0, 6, 4})) << "file 5 ends the block unread";
    EXPECT_EQ(row("Foglio1", 4), (Row{9.5})) << "the next block has the new delay";
    EXPECT_DOUBLE_EQ(std::get<double>(cell("Foglio1", 3 + 6, 20)), 0.1) << "the finished block is in the statistics";
}

// A fast acquisition: data files 5 (the step's last) and 6 were there before
// Pulsewalk wrote delay file 6, so the worker counted file 5 into the block and
// a wait wrote its bin. The late delay file splits the block as if it had come
// in time: the same rows as the run converted after it finished.
TEST_F(Worker, ADelayFileFoundLateSplitsTheBlockAsIfFoundInTime)
{
    for (unsigned n = 1; n <= 6; ++n)
        data(n, n == 5 ? kOther : kCode0, n == 5 ? kOther : kCode1);
    start();
    ASSERT_TRUE(host.WaitForWaiting(7)); // file 5 read, the row written with its bin 48
    {
        const auto held = server.Hold();
        EXPECT_EQ(row("Foglio1", 3), (Row{0.0, 6, 4, 48, 1}));
    }
    delay(6, "9.00 ns\r\n");
    data(7);
    stopwhilewaitingfor(8);

    const Row live[2][2] = {{row("Foglio1", 3), row("Foglio1", 4)}, {row("Foglio2", 3), row("Foglio2", 4)}};
    EXPECT_EQ(live[0][0], (Row{0.0, 6, 4})) << "file 5's counts are taken out of the finished block";
    EXPECT_EQ(cell("Foglio1", 3, 6), CellValue(std::string())) << "no stale pair beside the rewritten row";
    EXPECT_EQ(live[0][1], (Row{9.0, 6, 1})) << "file 6 is the next block's, with the late delay";
    EXPECT_EQ(live[1][0], (Row{0.0, 47, 4}));
    EXPECT_DOUBLE_EQ(std::get<double>(cell("Foglio1", 3 + 6, 20)), 0.1) << "the statistics got the block once";
    EXPECT_DOUBLE_EQ(std::get<double>(cell("Foglio1", 3 + 48, 20)), 0.0);

    OwnRun finished;
    finished.host.settings = {dir.file("run"), finished.dir.file("run.xls"), "", "", "B3"};
    std::thread again([&] { convertthread(finished.host, finished.host, finished.host.services); });
    ASSERT_TRUE(finished.host.WaitForWaiting(8));
    finished.host.stop = true;
    again.join();
    const char* sheets[2] = {"Foglio1", "Foglio2"};
    for (int s = 0; s < 2; ++s)
        for (int r = 0; r < 2; ++r) {
            std::vector<CellValue> out;
            const auto& cells = finished.server.sheetnamed("run.xls", sheets[s]).cells;
            for (int c = 2; c <= 7; ++c) {
                const auto it = cells.find({3 + r, c});
                out.push_back(it == cells.end() ? CellValue(std::string()) : it->second);
            }
            while (!out.empty() && out.back() == CellValue(std::string()))
                out.pop_back();
            EXPECT_EQ(live[s][r], out) << sheets[s] << " row " << 3 + r;
        }
}

// The run's last files: nothing more comes, so the delay files that end the
// last steps come while the worker waits, and are taken there: the rows of
// the run converted after it finished.
TEST_F(Worker, DelayFilesThatComeWhileTheWorkerWaitsAreTakenThere)
{
    for (unsigned n = 1; n <= 7; ++n)
        data(n, n == 3 || n == 6 ? kOther : kCode0);
    start();
    ASSERT_TRUE(host.WaitForWaiting(8)); // in the pass of file 7, files 1 to 6 read
    delay(4, "2.00 ns\r\n");            // late: file 3 ends the first step
    delay(7, "3.00 ns\r\n");            // while waiting: file 6 ends the second
    EXPECT_TRUE(host.WaitForUnfinishedRow(5)) << "the third step's row, shown while the wait goes on";
    stopwhilewaitingfor(8);
    EXPECT_EQ(row("Foglio1", 3), (Row{0.0, 6, 2}));
    EXPECT_EQ(row("Foglio1", 4), (Row{2.0, 6, 2}));
    EXPECT_EQ(row("Foglio1", 5), (Row{3.0})) << "the open block: file 7 is not read before file 8 comes";
    EXPECT_DOUBLE_EQ(std::get<double>(cell("Foglio1", 3 + 6, 20)), 0.2) << "both finished steps in the statistics";
}

// Several late delay files at once, the first block's included: each splits
// where it belongs, and the delay file that was missing at the start labels
// the first block once it comes.
TEST_F(Worker, LateDelayFilesSplitEveryStepTheyMark)
{
    for (unsigned n = 1; n <= 9; ++n)
        data(n, n % 3 == 0 ? kOther : kCode0);
    start();
    ASSERT_TRUE(host.WaitForWaiting(10)); // everything in one block so far
    delay(1, "1.00 ns\r\n");
    delay(4, "2.00 ns\r\n");
    delay(7, "3.00 ns\r\n");
    data(10);
    stopwhilewaitingfor(11);
    EXPECT_EQ(row("Foglio1", 3), (Row{1.0, 6, 2}));
    EXPECT_EQ(row("Foglio1", 4), (Row{2.0, 6, 2}));
    EXPECT_EQ(row("Foglio1", 5), (Row{3.0, 6, 2, 48, 1})) << "the open block: file 9 is no boundary before delay file 10";
    EXPECT_EQ(row("Foglio1", 6), (Row{std::string("")}));
    EXPECT_DOUBLE_EQ(std::get<double>(cell("Foglio1", 3 + 6, 20)), 0.2);
}

TEST_F(Worker, RunFilesThatCannotBeReadStopTheConversion)
{
    struct Case {
        const char* folder; // a folder where a file is expected
        std::vector<uint32_t> posted;
    };
    const Case cases[] = {
        {"run.1.txt", {}},  // the first block's delay
        {"run.1.prn", {1}}, // a data file
        {"run.3.txt", {1}}, // a later delay
    };
    for (const auto& c : cases) {
        OwnRun run;
        auto& [dir, server, host] = run;
        for (unsigned n = 1; n <= 3; ++n)
            if (const std::string name = "run." + std::to_string(n) + ".prn"; name != c.folder)
                dir.write(name, "");
        ASSERT_EQ(::mkdir(dir.file(c.folder).c_str(), 0700), 0);
        convertthread(host, host, host.services);
        EXPECT_EQ(host.Posted(), c.posted) << c.folder;
        EXPECT_EQ(host.Texts(), (std::vector<std::string>{"Open file error", "App Stoped"})) << c.folder;
    }
}

TEST_F(Worker, ZeroFilesPerStepKeepsOneBlock)
{
    host.live = true;
    host.filesPerStep = 0;
    for (unsigned n = 1; n <= 12; ++n)
        data(n);
    start();
    stopwhilewaitingfor(13);
    EXPECT_EQ(row("Foglio1", 3), (Row{0.0, 6, 11})) << "files 1 to 11, written when the wait for 13 began";
    EXPECT_EQ(row("Foglio1", 4), (Row{std::string("")}));
}

// An earlier run's rows reached far beyond column 9 (a block of 12 bins ends
// in column 38 from B): none of its cells may stay beside the new rows, and
// the user's cells outside what a run can reach stay as they are.
TEST_F(Worker, ASecondRunIntoTheSameSheetsKeepsNoCellOfTheFirst)
{
    for (const char* sheet : {"Foglio1", "Foglio2"}) {
        auto& cells = server.sheetnamed("run.xls", sheet).cells;
        for (int r = 3; r <= 8; ++r)
            for (int c = 2; c <= 2 + 3 * 12; ++c)
                cells[{r, c}] = 7;
        cells[{3 + 63, 20}] = 0.5;   // the earlier statistics
        cells[{3 + 298, 193}] = 7;   // the last cell a run can reach
        cells[{3, 194}] = 1;         // the user's: right of the widest row
        cells[{2, 12}] = 2;          // above the start cell, outside rows 1-299 x A-I
        cells[{3 + 299, 2}] = 3;     // below the run's rows
    }
    host.live = true;
    for (unsigned n = 1; n <= 3; ++n)
        data(n);
    start();
    stopwhilewaitingfor(4);
    for (const char* sheet : {"Foglio1", "Foglio2"}) {
        const auto& cells = server.sheetnamed("run.xls", sheet).cells;
        for (const auto& [place, value] : cells) {
            const bool users = place == std::pair{3, 194} || place == std::pair{2, 12} || place == std::pair{302, 2};
            const std::string where = std::string(sheet) + " " + std::to_string(place.first) + "," + std::to_string(place.second);
            if (users) {
                EXPECT_NE(value, CellValue(std::string())) << where;
            } else if (place.first > 3 && place.second != 20) {
                EXPECT_EQ(value, CellValue(std::string())) << where;
            }
        }
        EXPECT_EQ(cells.at({3, 6}), CellValue(std::string())) << sheet << ": beside the new row";
    }
    EXPECT_EQ(cell("Foglio1", 3 + 63, 20), CellValue(std::string())) << "no block finished: no statistics yet";
}

// Cells that Start would empty and that hold data are named in a question
// first; No leaves every cell as it was and starts nothing. Only cells in the
// area Start empties count, and -r empties them without a question.
TEST(WorkerQuestion, StartAsksBeforeEmptyingCellsThatHoldData)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> filled; // cells of Foglio2 that hold data
        bool ask, yes;
        const char* question; // "" for none
        bool emptied;
    };
    const Case cases[] = {
        {"an earlier run, answered No", {{2, 1}, {3, 5}, {40, 2}}, true, false, "Foglio2 rows 2-40", false},
        {"an earlier run, answered Yes", {{2, 1}, {3, 5}, {40, 2}}, true, true, "Foglio2 rows 2-40", true},
        {"the statistics alone", {{64, 20}}, true, false, "Foglio2's statistics (column T)", false},
        {"a run of six rows and its statistics", {{1, 1}, {6, 1}, {6, 21}, {1, 20}, {64, 20}}, true, false,
         "Foglio2 rows 1-6 with its statistics (column T)", false},
        {"only cells Start leaves alone", {{5, 200}, {301, 1}}, true, false, "", false},
        {"-r: not asked", {{2, 1}}, false, false, "", true},
    };
    for (const Case& c : cases) {
        OwnRun run;
        run.host.settings.askBeforeEmptying = c.ask;
        run.host.answerYes = c.yes;
        auto& cells = run.server.sheetnamed("run.xls", "Foglio2").cells;
        for (const auto& at : c.filled)
            cells[at] = 5;
        run.dir.write("run.1.prn", "h\n" + frames::records(frames::frame(kCode0), frames::frame(kCode1)));
        std::thread worker([&] { convertthread(run.host, run.host, run.host.services); });
        if (c.yes || !c.ask || !*c.question) {
            EXPECT_TRUE(run.host.WaitForWaiting(2)) << c.what;
        }
        run.host.stop = true;
        worker.join();
        std::vector<std::string> questions;
        for (const auto& shown : run.host.Messages())
            if (shown.icon == MsgIcon::Question)
                questions.push_back(shown.text);
        if (*c.question) {
            ASSERT_EQ(questions.size(), 1u) << c.what;
            EXPECT_EQ(questions[0], "Start empties the cells of a run in run.xls, and " + std::string(c.question) +
                                        " hold data.\r\nEmpty them and start the conversion?\r\nNo, or Stop, keeps "
                                        "every cell and starts nothing.")
                << c.what;
        } else {
            EXPECT_TRUE(questions.empty()) << c.what;
        }
        const bool filledOutside = c.filled.front() == std::pair{5, 200};
        for (const auto& at : c.filled)
            EXPECT_EQ(cells.at(at), CellValue(c.emptied && !filledOutside ? CellValue(std::string()) : CellValue(5)))
                << c.what << " " << at.first << "," << at.second;
        if (*c.question && !c.yes) {
            EXPECT_EQ(run.host.LastSummary(), "Not started: " + std::string(c.question) + " of run.xls kept") << c.what;
            for (const std::string& call : run.server.log)
                EXPECT_NE(call.rfind("Clear", 0), 0u) << c.what << ": " << call;
        }
    }
}

// A mistyped run (its folder does not exist) is refused before the question:
// no cell is emptied for a run that is not there, and the user reads why.
TEST_F(Worker, AMistypedRunIsRefusedBeforeTheQuestion)
{
    server.sheetnamed("run.xls", "Foglio1").cells[{2, 1}] = 5;
    host.settings.askBeforeEmptying = true;
    host.settings.inputFile = dir.file("rnu/run");
    start();
    worker.join();
    ASSERT_EQ(host.Messages().size(), 1u) << testing::PrintToString(host.Texts());
    EXPECT_EQ(host.Messages()[0].icon, MsgIcon::Error) << "no question";
    EXPECT_EQ(host.Texts()[0], "Not started: the run folder \"" + dir.file("rnu") + "\" does not exist, and Start would "
                               "empty Foglio1 row 2 of run.xls for it. Check File input (or make the folder), then "
                               "press Start.");
    EXPECT_EQ(host.LastSummary(), "Not started: the run folder \"" + dir.file("rnu") +
                                      "\" does not exist; Foglio1 row 2 of run.xls kept");
    EXPECT_EQ(server.sheetnamed("run.xls", "Foglio1").cells.at({2, 1}), CellValue(5)) << "the user's cell kept";
}

// The question before emptying names the copies of this run's earlier
// conversion that Start will replace; another run's are none of its business.
TEST_F(Worker, TheQuestionNamesTheCopiesItWillReplace)
{
    data(1);
    server.sheetnamed("run.xls", "Foglio1").cells[{2, 1}] = 5;
    host.settings.askBeforeEmptying = true;
    host.answerYes = false;
    const std::string ours = dir.file("run.copy-of-" + dir.name() + "-run.fods");
    dir.write("run.copy-of-" + dir.name() + "-run.fods", "an earlier conversion's rows");
    dir.write("run.copy-of-elsewhere-run.ods", "another run's copy");
    start();
    ASSERT_TRUE(host.WaitForSummary());
    host.stop = true;
    worker.join();
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].text,
              "Start empties the cells of a run in run.xls, and Foglio1 row 2 hold data. The copy this run's earlier "
              "conversion left, \"" + ours + "\", will be replaced.\r\nEmpty them and start the conversion?\r\nNo, or "
              "Stop, keeps every cell and starts nothing.");
}

// Two conversions into one workbook would write each other's rows: the second
// is refused, names the first, and writes nothing; once the first ends, the
// workbook is free again.
TEST_F(Worker, ASecondConversionIntoTheSameWorkbookIsRefused)
{
    data(1);
    auto first = std::make_unique<WorkbookLock>();
    std::string holder;
    ASSERT_EQ(first->Take(dir.file("run.xls"), holder), WorkbookLock::Result::Taken);
    start();
    worker.join();
    ASSERT_EQ(host.Texts().size(), 2u);
    EXPECT_EQ(host.Texts()[0].rfind("The workbook \"" + dir.file("run.xls") +
                                        "\" is in use by another conversion (Gridmule of " + username() + ", process " +
                                        std::to_string(::getpid()) + " on " + hostname() + ", since ",
                                    0),
              0u)
        << host.Texts()[0];
    EXPECT_EQ(host.Texts()[1], "App Stoped");
    EXPECT_TRUE(server.sheetnamed("run.xls", "Foglio1").cells.empty()) << "nothing written";

    first.reset();
    FakeHost again{server};
    again.settings = host.settings;
    std::thread second([&] { convertthread(again, again, again.services); });
    EXPECT_TRUE(again.WaitForWaiting(2));
    again.stop = true;
    second.join();
    EXPECT_EQ(again.Texts(), std::vector<std::string>{"App Stoped"});
}

TEST_F(Worker, StartLinesAndInvalidLines)
{
    struct Case {
        uint32_t startLine;
        std::string tail; // after the frames of file 1
        Row first;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {0, "", Row{0.0}, {"Invalid line", "App Stoped"}}, // the header is a record then
        {1, "", Row{0.0}, {"Invalid line", "App Stoped"}},
        {2, "", Row{0.0, 6, 1}, {"App Stoped"}},
        {100000, "", Row{0.0}, {"App Stoped"}},
        {2, "garbage\n" + frames::records(frames::frame(kCode0), {}), Row{0.0, 6, 1}, {"Invalid line", "App Stoped"}},
    };
    for (const auto& c : cases) {
        OwnRun run;
        auto& [dir, server, host] = run;
        host.startLine = c.startLine;
        dir.write("run.1.prn", "header\n" + frames::records(frames::frame(kCode0), {}) + c.tail);
        dir.write("run.2.prn", "");
        std::thread t([&] { convertthread(host, host, host.services); });
        ASSERT_TRUE(host.WaitForWaiting(3));
        host.stop = true;
        t.join();
        const auto& cells = server.sheetnamed("run.xls", "Foglio1").cells;
        Row first{cells.at({1, 1})};
        if (std::get_if<int32_t>(&cells.at({1, 2})))
            first.insert(first.end(), {cells.at({1, 2}), cells.at({1, 3})});
        EXPECT_EQ(first, c.first) << c.startLine;
        EXPECT_EQ(host.Texts(), c.texts) << c.startLine;
    }
}

TEST_F(Worker, StopWhileReadingFinishesTheFileAndWritesNothingMore)
{
    // A file whose last line is invalid: its message proves the file was read to its end.
    data(1, kCode0, kCode1, "1\t2\t0000\t1\ngarbage\n");
    data(2);
    // Stop is pressed as the worker announces the file, so it comes while the file is read.
    host.onPost = [this](uint32_t) { host.stop = true; };
    start();
    worker.join();
    EXPECT_EQ(host.Posted(), std::vector<uint32_t>{1});
    EXPECT_EQ(host.Texts(), (std::vector<std::string>{"Invalid line", "App Stoped"}));
    EXPECT_EQ(server.writes(), 0u) << "only the clearing, in range calls: no row after the stop";
}

// Each ends the conversion with its boxes (the first's text as far as given),
// and only a workbook that was looked for calls the connection.
TEST(WorkerStart, FailuresEndTheConversionWithTheirBoxes)
{
    struct Case {
        const char* what;
        bool bridgeFails;
        const char* xls;
        std::vector<std::pair<std::string, std::string>> boxes; // caption, the text's beginning
        bool officeCalled;
    };
    const Case cases[] = {
        {"no bridge", true, "run.xls", {{"TallyApp", "Internal Error CoInitializeEx()"}, {"TallyApp", "App Stoped"}},
         false},
        {"no workbook named", false, "",
         {{"TallyApp", "Undefine Excel File\r\nEnter the workbook in File xls (or with -o), then press Start."}},
         false},
        {"a workbook that does not exist", false, "/nowhere/none.xls",
         {{"Gridmule", "The workbook /nowhere/none.xls does not exist, and Gridmule never creates one: create it in the "
                       "office, or correct File xls.\r\n\r\nExcel Error:\r\n\r\nUnsupported URL"},
          {"TallyApp", "App Stoped"}},
         true},
    };
    for (const Case& c : cases) {
        OwnRun run;
        run.host.bridgeFails = c.bridgeFails;
        run.host.settings.xlsFile = c.xls;
        convertthread(run.host, run.host, run.host.services);
        const auto shown = run.host.Messages();
        ASSERT_EQ(shown.size(), c.boxes.size()) << c.what;
        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].caption, c.boxes[i].first) << c.what;
            EXPECT_EQ(shown[i].text.rfind(c.boxes[i].second, 0), 0u) << c.what << ": " << shown[i].text;
        }
        EXPECT_EQ(!run.server.log.empty(), c.officeCalled) << c.what;
        EXPECT_EQ(run.host.settings.sheetName, c.bridgeFails ? "" : "Foglio1") << c.what;
    }
}

// A run base that no run file can be named after would be waited for without
// end: it is refused at the start, before the workbook is touched.
TEST_F(Worker, ARunBaseLongerThanAnyPathIsRefusedAtTheStart)
{
    host.settings.inputFile = dir.path() + "/" + std::string(4100, 'r');
    convertthread(host, host, host.services);
    ASSERT_EQ(host.Texts().size(), 2u);
    EXPECT_EQ(host.Texts()[0], "The run base path is " + std::to_string(host.settings.inputFile.size()) +
                                   " bytes long, and the system names no file of more than 4095 bytes: choose a "
                                   "shorter File input, then press Start.");
    EXPECT_EQ(host.Texts()[1], "App Stoped");
    EXPECT_TRUE(server.log.empty()) << "the office was not called";
}

TEST_F(Worker, FileHeldOpenForWritingStopsTheConversion)
{
    data(1);
    data(2);
    const int writer = ::open(dir.file("run.1.prn").c_str(), O_WRONLY | O_APPEND);
    start();
    worker.join();
    ::close(writer);
    EXPECT_EQ(host.Posted(), std::vector<uint32_t>{1});
    EXPECT_EQ(host.Texts(), (std::vector<std::string>{"Open file error", "App Stoped"}));
}

TEST_F(Worker, AbandonedWorkerLeavesQuietly)
{
    data(1);
    start();
    ASSERT_TRUE(host.WaitForWaiting(2));
    host.abandoned = true;
    worker.join();
    EXPECT_TRUE(host.Texts().empty()) << "no stop message";
    EXPECT_EQ(server.calculation, kCalculationAutomatic) << "as the wait left it, not closed";
    const size_t calls = server.log.size();
    EXPECT_EQ(server.log[calls - 1], "EnableCalculation") << "nothing after the wait began";
}

// The window closed while the worker is behind a finished run: the finished
// rows that waited to go together reach the workbook before it ends, and
// nothing more is said or written.
TEST_F(Worker, AWorkerLetGoWhileBehindKeepsEveryFinishedRow)
{
    const unsigned blocks = 40;
    for (unsigned n = 1; n <= blocks * 10 + 1; ++n) {
        data(n, n % 10 == 0 ? kOther : kCode0);
        if (n % 10 == 1)
            delay(n, std::to_string((n - 1) / 10) + ".50 ns\r\n");
    }
    host.onPost = [&](uint32_t n) {
        if (n == 255) // blocks 0-24 finished, the last of them waiting to go together
            host.abandoned = true;
    };
    start();
    worker.join();
    EXPECT_TRUE(host.Texts().empty()) << testing::PrintToString(host.Texts());
    for (unsigned k = 0; k < 25; ++k)
        EXPECT_EQ(row("Foglio1", 3 + static_cast<int>(k)), (Row{k + 0.5, 6, 9})) << "block " << k;
    EXPECT_EQ(server.log.back(), "StoreCopy") << "then the workbook's copy, as at Stop";
    const Row open = row("Foglio1", 28);
    EXPECT_EQ(std::get_if<double>(&open[0]), nullptr) << "the open block is no finished row";
}

// A finished run: the worker is behind the acquisition from the start, so
// finished rows wait for the next ones and go to the office together, the
// statistics once as of the last of them. What lands is what one block at a
// time would write: every third block has a second bin, so the rows take
// two layouts, and the ones of one layout one below the other share a call.
TEST_F(Worker, RowsOfAFinishedRunGoTogetherAndLandAsOneByOne)
{
    const unsigned blocks = 40;
    for (unsigned n = 1; n <= blocks * 10 + 1; ++n) {
        const unsigned k = (n - 1) / 10;
        data(n, n % 10 == 0 ? kOther : kCode0, kCode1,
             k % 3 == 0 ? frames::records(frames::frame(43), frames::frame(kCode1)) : "");
        if (n % 10 == 1)
            delay(n, std::to_string(k) + ".50 ns\r\n");
    }
    start();
    stopwhilewaitingfor(blocks * 10 + 2);
    for (unsigned k = 0; k < blocks; ++k) {
        const int r = 3 + static_cast<int>(k);
        const double d = k + 0.5;
        EXPECT_EQ(row("Foglio1", r), k % 3 == 0 ? (Row{d, 5, 9, 6, 9}) : (Row{d, 6, 9})) << "block " << k;
        EXPECT_EQ(row("Foglio2", r), (Row{d, 47, k % 3 == 0 ? 18 : 9})) << "block " << k;
        EXPECT_EQ(cell("Foglio1", r, 2 + 3 * (k % 3 == 0 ? 2 : 1) + 1), CellValue(std::string()))
            << "right of the last pair, as the start emptied it: block " << k;
    }
    // Blocks 0-24 are below 25 ns: each adds a tenth of its shares.
    double bin6 = 0;
    for (unsigned k = 0; k < 25; ++k)
        bin6 += (k % 3 == 0 ? 0.5 : 1.0) / 10;
    EXPECT_NEAR(std::get<double>(cell("Foglio1", 3 + 6, 20)), bin6, 1e-12);
    EXPECT_NEAR(std::get<double>(cell("Foglio2", 3 + 47, 20)), 2.5, 1e-12);
    const auto rowCalls = std::count_if(server.log.begin(), server.log.end(), [](const std::string& e) {
        return e.rfind("SetBlocks Foglio1", 0) == 0 && e.find(":64x1") == std::string::npos;
    });
    EXPECT_LT(rowCalls, blocks / 4) << "rows went together";
    EXPECT_EQ(host.Texts(), std::vector<std::string>{"App Stoped"});
}

// Where rows cannot go together, each block is written alone, as a block that
// ends on its own is, and the user reads the same boxes, block after block.
TEST_F(Worker, RowsThatCannotGoTogetherAreWrittenAloneWithTheirOwnBoxes)
{
    threeblocks();
    server.before = [](const std::string& entry) {
        if (entry.rfind("SetBlocks Foglio2", 0) == 0 || entry.rfind("SetCell Foglio2", 0) == 0)
            throw StatusFailure("Foglio2 refuses the write");
    };
    start();
    stopwhilewaitingfor(32);
    const std::string gone = " Excel Error:\r\n\r\nFoglio2 refuses the write\r\n";
    std::vector<std::string> expected;
    for (int block = 0; block < 3; ++block) {
        expected.insert(expected.end(), 3, "updatexls()" + gone);
        expected.insert(expected.end(), 3, "updatecodestat()" + gone);
    }
    expected.insert(expected.end(), 3, "updatexls()" + gone); // the wait shows the empty fourth block
    expected.push_back("App Stoped");
    EXPECT_EQ(host.Texts(), expected);
    for (int r = 3; r <= 5; ++r)
        EXPECT_EQ(row("Foglio1", r), (Row{double(r - 3), 6, 9})) << "row " << r;
}

// A sheet the run writes into deleted in the office mid-run: one message that
// says where every finished row is, no box after it, no status that claims
// rows in a sheet that is gone, and the held copy holds every finished row.
TEST_F(Worker, ASheetDeletedMidRunEndsTheConversionWithOneMessage)
{
    threeblocks();
    bool gone = false;
    host.onPost = [&](uint32_t n) { gone = gone || n == 25; };
    server.before = [&](const std::string& entry) {
        if (gone && entry.find("Foglio2") != std::string::npos)
            throw SheetGone("The sheet Foglio2 is no longer in the workbook");
    };
    start();
    worker.join(); // ends without Stop
    ASSERT_EQ(host.Texts().size(), 1u) << testing::PrintToString(host.Texts());
    const std::string held = dir.file("run.copy-of-" + dir.name() + "-run.fods"),
                      xlsx = dir.file("run.copy-of-" + dir.name() + "-run.xlsx");
    EXPECT_EQ(host.Texts()[0], "The sheet Foglio2 is no longer in the workbook \"" + dir.file("run.xls") +
                                   "\" (deleted or renamed in the office): nothing more is written into the workbook, "
                                   "and what was written into that sheet went with it, unless it was only renamed. Its 3 "
                                   "finished rows are kept in \"" + held + "\" and \"" + xlsx + "\" (the run's cells, written without the "
                                   "office). The run's files are all still there: put the sheet back, or name another in "
                                   "the dialog, then press Start to convert them again.");
    EXPECT_EQ(host.Messages()[0].icon, MsgIcon::Error);
    EXPECT_EQ(host.LastSummary(), "Ended, a sheet is gone from the workbook: 3 finished rows kept in run.copy-of-" +
                                      dir.name() + "-run.fods and run.copy-of-" + dir.name() + "-run.xlsx")
        << "the rows only where they are";
    const std::string copy = proc::slurp(held);
    for (const char* delay : {"office:value=\"0\"", "office:value=\"1\"", "office:value=\"2\""})
        EXPECT_NE(copy.find(delay), std::string::npos) << delay << ": every finished row is in the held copy";
    EXPECT_NE(copy.find("table:name=\"Foglio2\""), std::string::npos);
}

// Rows that go together keep the order of writes of one block at a time: the
// statistics (all 64 rows of column 20) follow the last block below 25.0 ns,
// and the rows of the blocks at or above it come after them and keep their
// own cells in column 20. From M1 a row of three bins reaches column 20 with
// its third bin; blocks 33-40 of this finished run go together, 33 and 34
// below 25.0 ns, 35-40 above.
TEST_F(Worker, RowsThatGoTogetherKeepTheOrderOfWritesAcross25Nanoseconds)
{
    host.settings.startCell = "M1";
    host.filesPerStep = 3;
    const unsigned steps = 40;
    const std::string more = frames::records(frames::frame(43), {}) + frames::records(frames::frame(41), {});
    for (unsigned n = 1; n <= steps * 3 + 1; ++n) {
        data(n, kCode0, kCode1, more); // channel 0: bins 6, 5 and 7; channel 1: bin 47
        if (n % 3 == 1) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f ns\r\n", 0.75 * (n / 3));
            delay(n, text);
        }
    }
    start();
    stopwhilewaitingfor(steps * 3 + 2);
    const int firstAbove = 1 + 34; // 34 x 0.75 = 25.5 ns
    for (int r = 1; r <= 64; ++r) {
        const double statistics = 34 * (2.0 / 6) / 10; // each of bins 5-7, 34 blocks
        const CellValue ch0 = cell("Foglio1", r, 20), ch1 = cell("Foglio2", r, 20);
        if (r >= firstAbove && r <= static_cast<int>(steps)) {
            EXPECT_EQ(ch0, CellValue(7)) << "row " << r << ": its third bin, written after the statistics";
        } else {
            ASSERT_TRUE(std::get_if<double>(&ch0)) << "row " << r;
            EXPECT_NEAR(std::get<double>(ch0), r >= 6 && r <= 8 ? statistics : 0.0, 1e-12) << "row " << r;
        }
        ASSERT_TRUE(std::get_if<double>(&ch1)) << "row " << r;
        EXPECT_NEAR(std::get<double>(ch1), r == 48 ? 34 * 1.0 / 10 : 0.0, 1e-12) << "row " << r;
    }
    EXPECT_EQ(cell("Foglio1", 34, 20), CellValue(0.0)) << "below 25.0 ns: the statistics hold the cell";
    EXPECT_EQ(cell("Foglio1", 40, 13), CellValue(0.75 * 39));
    EXPECT_EQ(host.Texts(), std::vector<std::string>{"App Stoped"});
}

// The office killed mid-run: one message that says what happened and what to
// do, no box for each write that fails after it, and the conversion ends by
// itself; Start again against the office started anew converts the run whole.
TEST_F(Worker, ALostOfficeEndsTheConversionWithOneMessage)
{
    threeblocks();
    bool lost = false;
    size_t callsWhenLost = 0;
    host.onPost = [&](uint32_t n) {
        if (n == 15 && !lost) {
            lost = true;
            callsWhenLost = server.log.size();
        }
    };
    server.before = [&](const std::string&) {
        if (lost)
            throw ServerLost("Binary URP bridge already disposed");
    };
    convertthread(host, host, host.services); // returns without Stop
    ASSERT_EQ(host.Texts().size(), 1u);
    EXPECT_EQ(host.Texts()[0], "The connection to the office is lost: Binary URP bridge already disposed. Nothing more is "
                               "written into \"" + dir.file("run.xls") + "\"; what was written into it was unsaved, and "
                               "went with the office if the office has ended. Its 3 finished rows are kept in \"" +
                                   dir.file("run.copy-of-" + dir.name() + "-run.fods") + "\" and \"" +
                                   dir.file("run.copy-of-" + dir.name() + "-run.xlsx") + "\" (the run's cells, written without the "
                               "office). Start the office again (or wait until it answers), then press Start.");
    EXPECT_TRUE(std::filesystem::exists(dir.file("run.copy-of-" + dir.name() + "-run.fods")));
    EXPECT_EQ(host.Messages()[0].icon, MsgIcon::Error);
    EXPECT_LE(server.log.size(), callsWhenLost + 2) << "the failing write, and the closing's one call";

    server.before = nullptr;
    FakeHost again{server};
    again.settings = host.settings;
    std::thread second([&] { convertthread(again, again, again.services); });
    ASSERT_TRUE(again.WaitForWaiting(32));
    again.stop = true;
    second.join();
    EXPECT_EQ(again.Texts(), std::vector<std::string>{"App Stoped"});
    EXPECT_EQ(row("Foglio1", 5), (Row{2.0, 6, 9}));
}

// A scan of five steps has no delay file after its last step: once its
// record says it finished, the last step's data file ends the last block as
// the others end theirs. The five rows, the statistics and the cells beside
// them are those of the same run converted with one more step; the
// conversion says it is complete and ends at Stop, as every conversion does.
TEST_F(Worker, TheLastStepOfAFinishedScanEndsLikeTheOthers)
{
    const unsigned f = 3, steps = 5;
    auto makerun = [&](const TempDir& in, unsigned k, bool ended) {
        for (unsigned n = 1; n <= k * f; ++n) {
            in.write("run." + std::to_string(n) + ".prn",
                     "h\n" + frames::records(frames::frame(n % f == 0 ? kOther : kCode0), frames::frame(kCode1)));
            if (n % f == 1)
                in.write("run." + std::to_string(n) + ".txt", std::to_string(n / f) + ".50 ns\r\n");
        }
        if (ended)
            in.write("run.scan.tsv", "# started\tx\nstep\tdelay_ns\tdelay_set\tlast_data_file_seen\n"
                                     "# ended\tfinished\t2026-12-17T09:15:02.123\t" + std::to_string(k * f) + "\n");
    };
    makerun(dir, steps, true);
    start();
    ASSERT_TRUE(host.WaitForSummary());
    const std::string where = "5 finished rows in Foglio1 and Foglio2 of run.xls, unsaved in the office" + kNoCopy;
    EXPECT_EQ(host.LastSummary(), "Complete, the scan has finished: " + where);
    EXPECT_TRUE(worker.joinable()) << "it waits for Stop";
    host.stop = true;
    worker.join();
    EXPECT_EQ(host.Texts(), std::vector<std::string>{"App Stoped"});
    EXPECT_EQ(host.LastSummary(), "Stopped: " + where);
    EXPECT_EQ(host.Posted().back(), steps * f - 1) << "the last data file is not read, as no boundary file is";

    OwnRun longer;
    makerun(longer.dir, steps + 1, false);
    longer.dir.write("run." + std::to_string((steps + 1) * f + 1) + ".prn", "h\n");
    longer.host.settings = {longer.dir.file("run"), longer.dir.file("run.xls"), "", "", "B3"};
    std::thread again([&] { convertthread(longer.host, longer.host, longer.host.services); });
    ASSERT_TRUE(longer.host.WaitForWaiting((steps + 1) * f + 2));
    longer.host.stop = true;
    again.join();
    const auto& cells = server.sheetnamed("run.xls", "Foglio1").cells;
    const auto& reference = longer.server.sheetnamed("run.xls", "Foglio1").cells;
    for (int r = 3; r < 3 + 64; ++r)
        for (int c = 2; c <= 20; ++c) {
            const auto it = reference.find({r, c});
            const bool ownRow = r < 3 + static_cast<int>(steps) || c == 20;
            const CellValue expected = ownRow && it != reference.end() ? it->second : CellValue(std::string());
            const auto got = cells.find({r, c});
            EXPECT_EQ(got == cells.end() ? CellValue(std::string()) : got->second, expected) << r << "," << c;
        }
    EXPECT_DOUBLE_EQ(std::get<double>(cell("Foglio1", 3 + 6, 20)), 0.5) << "all five blocks in the statistics";
}

namespace {

// A run of f data files a step whose record ends as `how` after data file
// `lastSeen`; data files up to `files` and delay files up to `delays`.
void makescan(const TempDir& in, unsigned f, unsigned files, unsigned delays, const std::string& how, unsigned lastSeen)
{
    for (unsigned n = 1; n <= files; ++n)
        in.write("run." + std::to_string(n) + ".prn",
                 "h\n" + frames::records(frames::frame(n % f == 0 ? kOther : kCode0), frames::frame(kCode1)));
    for (unsigned n = 1; n <= delays; n += f)
        in.write("run." + std::to_string(n) + ".txt", std::to_string(n / f) + ".50 ns\r\n");
    in.write("run.scan.tsv", "# started\tx\nstep\tdelay_ns\tdelay_set\tlast_data_file_seen\n# ended\t" + how +
                                 "\t2026-12-17T09:15:02.123\t" + std::to_string(lastSeen) + "\n");
}

// An earlier scan's record, finished after data file 6, left in the run's folder.
void earlierrecord(const TempDir& in)
{
    in.write("run.scan.tsv", "# started\t2026-12-16T09:00:00.000\nstep\tdelay_ns\tdelay_set\tlast_data_file_seen\n"
                             "# ended\tfinished\t2026-12-16T09:15:02.123\t6\n");
}

// A scan's files from..to copied into the run's folder in the order the scan
// writes them (a step's delay file before its data files).
void copyscan(const TempDir& scan, const TempDir& into, unsigned from, unsigned to)
{
    for (unsigned n = from; n <= to; ++n)
        for (const char* kind : {".txt", ".prn"})
            if (const std::string name = "run." + std::to_string(n) + kind; std::filesystem::exists(scan.file(name)))
                std::filesystem::copy_file(scan.file(name), into.file(name));
}

} // namespace

// Ctrl-C in Pulsewalk stopped a scan in its fifth step's wait, after data file
// 12; the acquisition went on. The rows are those of the folder cut where the
// record ends: the fifth step's block, whose data came after the scan's end,
// takes no row, its unfinished row shown while waiting goes, and the row count
// agrees with the sheet.
TEST_F(Worker, AStoppedScansLastRowEndsWhereTheScanEnded)
{
    const unsigned f = 3;
    for (const char* how : {"stopped", "error"}) {
        OwnRun scan, model;
        makescan(scan.dir, f, 30, 13, how, 12);
        makescan(model.dir, f, 12, 12, "finished", 12);
        std::string complete;
        for (OwnRun* r : {&scan, &model}) {
            std::thread t([&] { convertthread(r->host, r->host, r->host.services); });
            ASSERT_TRUE(r->host.WaitForSummary()) << how;
            if (r == &scan)
                complete = r->host.LastSummary();
            r->host.stop = true;
            t.join();
        }
        const std::string where = ": 4 finished rows in Foglio1 and Foglio2 of run.xls, unsaved in the office" + kNoCopy;
        const std::string said = std::string(how) == "stopped" ? "the scan was stopped" : "the scan ended in an error";
        EXPECT_EQ(complete, "Complete, " + said + " after data file 12" + where);
        EXPECT_EQ(scan.host.LastSummary(), "Stopped" + where);
        for (const char* sheet : {"Foglio1", "Foglio2"}) {
            const auto& cells = scan.server.sheetnamed("run.xls", sheet).cells;
            const auto& reference = model.server.sheetnamed("run.xls", sheet).cells;
            for (int r = 1; r <= 64; ++r)
                for (int c = 1; c <= 200; ++c) {
                    const auto want = reference.find({r, c});
                    const auto got = cells.find({r, c});
                    const auto text = [](const auto& it, const auto& end) {
                        return it == end ? CellValue(std::string()) : it->second;
                    };
                    EXPECT_EQ(text(got, cells.end()), text(want, reference.end())) << how << " " << sheet << " " << r << "," << c;
                }
        }
    }
}

// An earlier scan's record, left when its files were moved away, is no end of
// the scan that follows on the same run base: the conversion goes on until
// the new scan's record says it ended.
TEST_F(Worker, AnEarlierScansRecordDoesNotEndTheNextScan)
{
    earlierrecord(dir);
    start();
    ASSERT_TRUE(host.WaitForWaiting(1));
    // The new scan runs five steps; its record takes the old one's place.
    TempDir scan;
    makescan(scan, 3, 15, 15, "finished", 15);
    copyscan(scan, dir, 1, 15);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the worker reads on past data file 6
    std::filesystem::remove(dir.file("run.scan.tsv"));
    std::filesystem::copy_file(scan.file("run.scan.tsv"), dir.file("run.scan.tsv"));
    ASSERT_TRUE(host.WaitForSummary());
    EXPECT_EQ(host.LastSummary(),
              "Complete, the scan has finished: 5 finished rows in Foglio1 and Foglio2 of run.xls, unsaved in the office" +
                  kNoCopy);
}

// An earlier scan's record is known by its start line, not by its file's
// times: one whose time of change moves mid-run (a chmod, a backup tool's
// touch) does not end the conversion of the scan that runs now.
TEST_F(Worker, AnEarlierScansRecordTouchedMidRunIsStillTheEarlierOne)
{
    earlierrecord(dir);
    start();
    ASSERT_TRUE(host.WaitForWaiting(1));
    TempDir scan;
    makescan(scan, 3, 15, 15, "finished", 15);
    copyscan(scan, dir, 1, 9);
    ASSERT_TRUE(host.WaitForWaiting(9));
    ASSERT_EQ(::chmod(dir.file("run.scan.tsv").c_str(), 0600), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(host.LastSummary(), "") << "the earlier record, touched, ended this scan";
    copyscan(scan, dir, 10, 15);
    std::filesystem::remove(dir.file("run.scan.tsv"));
    std::filesystem::copy_file(scan.file("run.scan.tsv"), dir.file("run.scan.tsv"));
    ASSERT_TRUE(host.WaitForSummary());
    EXPECT_EQ(host.LastSummary(),
              "Complete, the scan has finished: 5 finished rows in Foglio1 and Foglio2 of run.xls, unsaved in the office" +
                  kNoCopy);
}

// The user closes the workbook in the office mid-run (Don't Save): one
// message that says what went and what to do, no box after it, and no count
// of rows that are nowhere.
TEST_F(Worker, AWorkbookClosedInTheOfficeEndsTheConversionWithOneMessage)
{
    threeblocks();
    bool closed = false;
    host.onPost = [&](uint32_t n) { closed = closed || n == 25; };
    server.before = [&](const std::string&) {
        if (closed)
            throw sheet::WorkbookClosed("The workbook has been closed");
    };
    convertthread(host, host, host.services); // returns without Stop
    ASSERT_EQ(host.Texts().size(), 1u) << host.Texts().back();
    // Every file was there: the finished rows waited to go together, and none
    // had gone; the worker held them.
    EXPECT_EQ(host.Texts()[0], "The workbook \"" + dir.file("run.xls") + "\" has been closed in the office. No "
                               "finished row had been written into it yet; nothing more is written. Its 3 finished rows "
                               "are kept in \"" + dir.file("run.copy-of-" + dir.name() + "-run.fods") + "\" and \"" +
                                   dir.file("run.copy-of-" + dir.name() + "-run.xlsx") + "\" (the run's cells, written "
                               "without the office). The run's files are all still there: press Start to convert them "
                               "again into the workbook.");
    EXPECT_EQ(host.LastSummary(), "Ended, the workbook was closed in the office: 3 finished rows kept in run.copy-of-" +
                                      dir.name() + "-run.fods and run.copy-of-" + dir.name() + "-run.xlsx")
        << "the rows only where they are";
}

// The worker is behind (every file is there), so finished rows wait to go
// together; a box that waits for the user finds them in the workbook already:
// the user may close the window instead of answering.
TEST_F(Worker, FinishedRowsAreInTheWorkbookBeforeABoxWaits)
{
    for (unsigned n = 1; n <= 30; ++n)
        data(n, n % 10 == 0 ? kOther : kCode0);
    delay(1, "0.00 ns\r\n");
    delay(11, "nan ns\r\n"); // no finite delay: it cannot be read
    std::vector<CellValue> atTheBox;
    host.onMessage = [&](const std::string& text) {
        if (text == "Open file error")
            atTheBox = row("Foglio1", 3);
    };
    convertthread(host, host, host.services);
    EXPECT_EQ(host.Texts(), (std::vector<std::string>{"Open file error", "App Stoped"}));
    EXPECT_EQ(atTheBox, (Row{0.0, 6, 9}));
}

// Stop pressed while the question waits, then Yes: Stop has answered it, and
// every cell stays.
TEST_F(Worker, StopWhileTheQuestionWaitsKeepsEveryCell)
{
    data(1);
    data(2);
    auto& cells = server.sheetnamed("run.xls", "Foglio1").cells;
    cells[{5, 2}] = 5;
    host.settings.askBeforeEmptying = true;
    host.answerYes = true;
    host.onAsk = [&] { host.stop = true; };
    convertthread(host, host, host.services);
    EXPECT_EQ(cells.at({5, 2}), CellValue(5));
    EXPECT_EQ(host.LastSummary(), "Not started: Foglio1 row 5 of run.xls kept");
    for (const std::string& call : server.log)
        EXPECT_NE(call.rfind("Clear", 0), 0u) << call;
}

// A finished run decoded on several cores lands cell for cell as on one, with
// the same boxes in the same order: the counts of the files decoded ahead go
// into their blocks in file order, a block's last file is not read, a start
// line changed during the run counts from the change on, and a file's fault
// is told where one core tells it.
TEST(WorkerCores, ARunDecodedAheadLandsAsOnOneCore)
{
    struct Case {
        const char* name;
        unsigned changeStartLineAt; // 0: never
        unsigned invalidFile;       // 0: none
    };
    const Case cases[] = {{"plain", 0, 0}, {"start line changed", 7, 0}, {"invalid line", 0, 23}};
    for (const Case& c : cases) {
        struct Outcome {
            std::map<std::pair<int32_t, int32_t>, CellValue> cells[2];
            std::vector<std::string> texts;
        };
        auto convert = [&](unsigned decoders) {
            OwnRun run;
            auto& [dir, server, host] = run;
            host.services.decoders = decoders;
            for (unsigned n = 1; n <= 61; ++n) {
                // Files large enough to be read ahead, each with counts of its own.
                std::string records;
                for (unsigned k = 0; records.size() < 70'000 + 1'000 * (n % 5); ++k)
                    records += frames::records(frames::frame((n * 7 + k % 3) % 64), frames::frame((n + k % 5) % 64));
                dir.write("run." + std::to_string(n) + ".prn", "header\n" + records +
                                                                   (n == c.invalidFile ? "garbage\n" : ""));
                if (n % 6 == 1)
                    dir.write("run." + std::to_string(n) + ".txt", std::to_string(n / 6) + ".00 ns\r\n");
            }
            host.onPost = [&](uint32_t n) {
                if (n == c.changeStartLineAt)
                    host.startLine = 20;
            };
            std::thread t([&] { convertthread(host, host, host.services); });
            EXPECT_TRUE(host.WaitForWaiting(62)) << c.name;
            host.stop = true;
            t.join();
            Outcome o;
            o.cells[0] = server.sheetnamed("run.xls", "Foglio1").cells;
            o.cells[1] = server.sheetnamed("run.xls", "Foglio2").cells;
            o.texts = host.Texts();
            return o;
        };
        const Outcome one = convert(1), four = convert(4);
        EXPECT_EQ(four.cells[0], one.cells[0]) << c.name;
        EXPECT_EQ(four.cells[1], one.cells[1]) << c.name;
        EXPECT_EQ(four.texts, one.texts) << c.name;
        EXPECT_GT(one.cells[0].size(), 10u * 4) << c.name << ": ten rows with counts";
    }
}
