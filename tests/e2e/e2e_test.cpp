// Both programs on one run, as in the lab: every written cell of both sheets
// is checked against what the simulated acquisition sent.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>

#include "eventlog.h"
#include "fakehost.h"
#include "frames.h"
#include "officeprobe.h"
#include "officeserver.h"
#include "privateoffice.h"
#include "process.h"
#include "recorddecoder.h"
#include "simulator.h"

namespace {

struct Sent {
    unsigned step;
    double delay;
    std::vector<unsigned> codes[2];
};

std::map<unsigned, Sent> readlog(const std::string& path)
{
    std::map<unsigned, Sent> files;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        unsigned n;
        Sent sent;
        std::string word;
        s >> n >> sent.step >> sent.delay >> word;
        int channel = 0;
        while (s >> word) {
            if (word == "ch1")
                channel = 1;
            else
                sent.codes[channel].push_back(static_cast<unsigned>(std::stoul(word)));
        }
        files[n] = sent;
    }
    return files;
}

std::string shortest(double v)
{
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// What the workbook must hold after `steps` finished blocks of f files, the
// last file of each block unread, and one more row with the next delay only:
// the cells as one block at a time writes them, in its order. Each finished
// block's row (from startCol: the delay, then bin and count of each bin with
// codes, a gap after each pair), then, below 25.0 ns, the statistics: all 64
// rows of column 20; a cell that both write holds the later.
void expectworkbook(OfficeProbe& office, const std::string& path, const std::map<unsigned, Sent>& sent, unsigned f,
                    unsigned steps, const std::vector<double>& delays, int startCol = 1, bool openRow = true)
{
    const char* sheets[2] = {"Foglio1", "Foglio2"};
    for (int ch = 0; ch < 2; ++ch) {
        std::map<std::pair<int, int>, std::string> cells; // what was written; all else is empty
        int reach[300] = {};                               // a row's last column to look at
        double stat[64] = {};
        for (unsigned k = 0; k < steps; ++k) {
            uint32_t hist[64] = {};
            for (unsigned n = k * f + 1; n < (k + 1) * f; ++n)
                for (unsigned code : sent.at(n).codes[ch])
                    ++hist[codebin(code)];
            const int row = static_cast<int>(k) + 1;
            int column = startCol;
            cells[{row, column++}] = shortest(delays[k]);
            uint32_t sum = 0;
            for (int bin = 0; bin < 64; ++bin) {
                sum += hist[bin];
                if (hist[bin] == 0)
                    continue;
                cells[{row, column}] = std::to_string(bin);
                cells[{row, column + 1}] = std::to_string(hist[bin]);
                column += 3;
            }
            reach[row] = column; // the gap after the last pair, and the cell beyond it
            if (delays[k] < 25.0) {
                for (int j = 0; j < 64 && sum > 0; ++j)
                    stat[j] += (static_cast<double>(hist[j]) / sum) / 10.0;
                for (int j = 0; j < 64; ++j)
                    cells[{j + 1, 20}] = shortest(stat[j]);
            }
        }
        // The open block's row, shown while the conversion waited: its delay.
        const int unfinished = static_cast<int>(steps) + 1;
        if (openRow)
            cells[{unfinished, startCol}] = shortest(delays[steps]);
        reach[unfinished] = startCol + 1;
        auto expected = [&](int row, int column) {
            const auto it = cells.find({row, column});
            return it == cells.end() ? std::string() : it->second;
        };
        for (int row = 1; row <= unfinished + 1; ++row)
            for (int column = startCol; column <= std::max(reach[row], startCol); ++column)
                EXPECT_EQ(office.Cell(path, sheets[ch], row, column), expected(row, column))
                    << sheets[ch] << " row " << row << " column " << column;
        for (int row = 1; row <= 64; ++row)
            EXPECT_EQ(office.Cell(path, sheets[ch], row, 20), expected(row, 20)) << sheets[ch] << " row " << row;
    }
}

// The copy for Excel as the office opens it holds the cells of the office's
// own copy: the same cells, each number to the 16 significant digits that
// libxlsxwriter writes (Excel shows 15).
void expectsamecells(OfficeProbe& office, const std::string& xlsx, const std::string& ods)
{
    auto sixteen = [](const std::string& cell) {
        char* end = nullptr;
        const double v = std::strtod(cell.c_str(), &end);
        if (cell.empty() || *end != '\0')
            return cell;
        char text[32];
        std::snprintf(text, sizeof text, "%.16G", v);
        return std::string(text);
    };
    int numbers = 0;
    for (const char* sheet : {"Foglio1", "Foglio2"})
        for (int row = 1; row <= 64; ++row)
            for (int column = 1; column <= (row <= 8 ? 30 : 1); ++column) {
                const int at = row <= 8 ? column : 20; // the rows, and the statistics below them
                const std::string want = office.Cell(ods, sheet, row, at);
                numbers += !want.empty();
                EXPECT_EQ(sixteen(office.Cell(xlsx, sheet, row, at)), sixteen(want))
                    << sheet << " row " << row << " column " << at;
            }
    EXPECT_GT(numbers, 2 * (64 + 4)) << "rows and the statistics of both sheets";
}

bool waitforrow(OfficeProbe& office, const std::string& path, int row, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        try {
            if (office.IsOpen(path) && !office.Cell(path, "Foglio1", row, 1).empty())
                return true;
        } catch (...) {
            // the sheet is not there yet
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Programs of one test: whatever happens, none outlives it.
struct Children {
    std::vector<pid_t> pids;
    ~Children()
    {
        for (pid_t p : pids)
            if (::kill(p, SIGKILL) == 0)
                ::waitpid(p, nullptr, 0);
    }
};

constexpr unsigned kFiles = 5;
constexpr unsigned kSteps = 4;

// A private office of the test's own, and a probe into it.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(probe.connected()); }

    struct Started : PrivateOffice {
        Started() { Start(); }
    } office; // before the probe that connects to it
    OfficeProbe probe{office.pipe()};
    TempDir dir;

    // Connections to the test's own office, one a conversion.
    std::function<std::shared_ptr<sheet::SpreadsheetServer>()> officeserver()
    {
        return [settings = office.Settings()] { return std::make_unique<OfficeServer>(settings); };
    }
    // A live conversion of kFiles files a block, from start line 2, into book from A1.
    void liveconversion(FakeHost& host, const std::string& run, const std::string& book)
    {
        host.settings = {run, book, "", "", "A1"};
        host.live = true;
        host.filesPerStep = kFiles;
        host.startLine = 2;
    }
    // A live conversion of run into book while the acquisition runs, until its
    // last block is shown; then whatever the user does (meanwhile), then
    // Stop. Whether the last block was shown.
    bool liverun(FakeHost& host, const std::string& run, const std::string& book,
                 const std::function<void()>& meanwhile = {})
    {
        liveconversion(host, run, book);
        std::thread worker([&] { convertthread(host, host, host.services); });
        acquirelive(run);
        const bool shown = waitforrow(probe, book, kSteps + 1, 120);
        if (meanwhile)
            meanwhile();
        host.stop = true;
        worker.join();
        return shown;
    }
    // The simulated acquisition of a live run of kSteps steps, its data logged in sent.log.
    void acquirelive(const std::string& run)
    {
        const auto r = proc::run({SIMACQ_PATH, "--run", run, "--files-per-step", std::to_string(kFiles), "--steps",
                                  std::to_string(kSteps), "--frames", "20", "--live", "--log", dir.file("sent.log")});
        EXPECT_EQ(r.exitCode, 0);
    }
    // A live run's delays: 0.0, 0.1, ... added up row by row, one more for the open block.
    static std::vector<double> livedelays()
    {
        std::vector<double> delays{0.0};
        for (unsigned k = 1; k <= kSteps; ++k)
            delays.push_back(delays.back() + 0.1);
        return delays;
    }
};

} // namespace

// Real timing: the acquisition writes a file every 200 ms, or 40 ms (25 files
// per second), whatever the others do; Pulsewalk writes each delay file up to
// one poll after the step's last data file, often after Gridmule has counted
// the next step's first files. Every step must get its own row with its own
// delay, the rows of the same run converted after it finished, in the users'
// locales too.
struct Pace {
    const char* locale;
    unsigned fileMs;
};

class RealTiming : public EndToEnd, public ::testing::WithParamInterface<Pace> {};

TEST_P(RealTiming, PulsewalkAcquisitionAndGridmuleKeepEveryStep)
{
    constexpr unsigned kFilesPerStep = 3, kScanSteps = 20;
    SimulatedPulser pulser;
    ASSERT_TRUE(pulser.ready());
    const std::string run = dir.file("run"), book = dir.file("run.xls");
    probe.CreateWorkbook(book, {"Data"});
    const std::vector<std::string> locale{std::string("LANG=") + GetParam().locale, "LC_ALL=", "LOCPATH=" USER_LOCALES};

    auto env = pulser.env();
    env.insert(env.end(), locale.begin(), locale.end());
    const pid_t pulsewalk = proc::spawn({PULSEWALK_PATH, "-f=" + run, "-n=" + std::to_string(kFilesPerStep), "-d=1",
                                         "-s=0.25"},
                                        env, ::open(dir.file("pulsewalk.out").c_str(), O_WRONLY | O_CREAT, 0600));
    const pid_t acquisition = proc::spawn({SIMACQ_PATH, "--run", run, "--files-per-step", std::to_string(kFilesPerStep),
                                           "--steps", std::to_string(kScanSteps), "--extra-files", "1", "--file-ms",
                                           std::to_string(GetParam().fileMs), "--frames", "20", "--log", dir.file("sent.log")},
                                          {}, -1);
    std::vector<std::string> gridmuleEnv{"QT_QPA_PLATFORM=offscreen", "TALLYFOLD_OFFICE_PIPE=" + office.pipe(),
                                         "XDG_RUNTIME_DIR=" + dir.path()};
    gridmuleEnv.insert(gridmuleEnv.end(), locale.begin(), locale.end());
    // Qt takes -style for itself; the job must not see it.
    const pid_t gridmule = proc::spawn({GRIDMULE_PATH, "-style", "Fusion", "-i", run, "-o", book, "-r"}, gridmuleEnv,
                                       ::open("/dev/null", O_WRONLY));
    Children children{{pulsewalk, acquisition, gridmule}};
    const bool done = waitforrow(probe, book, kScanSteps + 1, 120);
    // Stop first: the open block's row stays shown, as it is while a scan runs.
    ::kill(gridmule, SIGUSR1);
    ::kill(pulsewalk, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(gridmule, SIGTERM);
    for (const auto& [p, name] : {std::pair{pulsewalk, "Pulsewalk"}, {acquisition, "simacq"}, {gridmule, "Gridmule"}}) {
        int status = 0;
        ::waitpid(p, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << name << ": " << (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                                  : "signal " + std::to_string(WTERMSIG(status)));
    }
    children.pids.clear();
    const std::string said = proc::slurp(dir.file("pulsewalk.out"));
    EXPECT_EQ(said.substr(said.size() - std::min<size_t>(said.size(), 7)), "Closed\n") << said;
    ASSERT_TRUE(done) << "the last finished block never reached the workbook";

    std::vector<double> delays;
    for (unsigned k = 0; k <= kScanSteps; ++k) {
        const std::string text = proc::slurp(run + "." + std::to_string(k * kFilesPerStep + 1) + ".txt");
        char expected[32];
        std::snprintf(expected, sizeof expected, "%d.%02d ns\r\n", 1 + static_cast<int>(k) / 4, 25 * (k % 4));
        EXPECT_EQ(text, expected) << "Pulsewalk writes a point in every locale";
        delays.push_back(1.0 + 0.25 * k);
    }
    const auto writes = pulser.writes();
    // The error queue emptied (a query, *CLS, a query), the zero delay at
    // start-up, then each step's, each pair confirmed.
    ASSERT_GE(writes.size(), 12u);
    EXPECT_EQ(writes[9], "SOURce2:PULSe:DELay 1.250000ns");
    EXPECT_EQ(writes[11], "SYSTem:ERRor?");
    expectworkbook(probe, book, readlog(dir.file("sent.log")), kFilesPerStep, kScanSteps, delays);
}

INSTANTIATE_TEST_SUITE_P(LocalesAndPaces, RealTiming,
                         ::testing::Values(Pace{"C", 200}, Pace{"it_IT.UTF-8", 200}, Pace{"de_DE.UTF-8", 200},
                                           Pace{"C", 40}, Pace{"de_DE.UTF-8", 40}),
                         [](const auto& info) {
                             return std::string(info.param.locale).substr(0, 5) + "_" + std::to_string(info.param.fileMs) + "ms";
                         });

// A scan of six steps stopped in its third, finished by the command its
// record names, converted as one with --continue: every cell of both sheets,
// the statistics included, is the unbroken scan's. The acquisition's data
// follow the delay the instrument was given, so equal delays give equal files.
TEST_F(EndToEnd, AStoppedScanFinishedByItsCommandConvertsAsTheUnbrokenScan)
{
    constexpr unsigned kPerStep = 3;
    SimulatedPulser pulser;
    ASSERT_TRUE(pulser.ready());
    // Each step: once its delay file is there, its data files, codes by its delay.
    auto acquire = [&](const std::string& base, unsigned steps) {
        for (unsigned k = 0; k < steps; ++k) {
            const std::string delayFile = dir.file(base + "." + std::to_string(k * kPerStep + 1) + ".txt");
            ASSERT_TRUE(proc::waitforfile(delayFile));
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // written whole
            const unsigned seed = static_cast<unsigned>(std::hash<std::string>{}(proc::slurp(delayFile)) % 100'000);
            for (unsigned i = 0; i < kPerStep; ++i) {
                std::vector<int> ch[2];
                for (int c = 0; c < 2; ++c)
                    for (unsigned j = 0; j < 4; ++j) {
                        const auto bits = frames::frame((seed * 7 + i * 131 + j * 977 + c * 4999) % 131072);
                        ch[c].insert(ch[c].end(), bits.begin(), bits.end());
                    }
                dir.write(base + "." + std::to_string(k * kPerStep + i + 1) + ".prn",
                          "h\n" + frames::records(ch[0], ch[1]));
            }
        }
    };
    const std::vector<std::string> options = {"-d=1.25", "-s=0.35", "-n=" + std::to_string(kPerStep), "-k=6"};
    auto pulsewalk = [&](const std::string& base) {
        std::vector<std::string> args = {PULSEWALK_PATH, "-f=" + base};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    };
    ASSERT_EQ(proc::run(pulsewalk("whole"), pulser.env(), 30, [&](pid_t) { acquire("whole", 6); }, dir.path()).exitCode, 0);
    proc::run(pulsewalk("run"), pulser.env(), 30,
              [&](pid_t pid) {
                  acquire("run", 2);
                  proc::waitforfile(dir.file("run.7.txt"));
                  std::this_thread::sleep_for(std::chrono::milliseconds(300));
                  ::kill(pid, SIGINT);
              },
              dir.path());
    const std::string record = proc::slurp(dir.file("run.scan.tsv"));
    const size_t at = record.find("\n# finish\t");
    ASSERT_NE(at, std::string::npos) << record;
    const std::string command = record.substr(at + 10, record.find('\n', at + 1) - at - 10);
    ASSERT_EQ(command, "Pulsewalk -f=run-2 -d=1.95 -s=0.35 -n=3 -k=4");
    const auto finished = proc::run({"/bin/sh", "-c", "exec \"$0\" " + command.substr(command.find(' ') + 1), PULSEWALK_PATH},
                                    pulser.env(), 30, [&](pid_t) { acquire("run-2", 4); }, dir.path());
    ASSERT_EQ(finished.exitCode, 0) << finished.out;

    // Converted as the lab converts them: until the conversion says the scan is complete.
    auto convert = [&](const std::string& run, const std::vector<std::string>& earlier, const std::string& book) {
        probe.CreateWorkbook(book, {"Foglio1", "Foglio2"});
        FakeHost host(officeserver());
        host.settings = {run, book, "", "", "A1"};
        for (const std::string& e : earlier)
            host.settings.continues.push_back(e);
        std::thread worker([&] { convertthread(host, host, host.services); });
        EXPECT_TRUE(host.WaitForSummary(60));
        const std::string said = host.LastSummary();
        host.stop = true;
        worker.join();
        return said;
    };
    EXPECT_EQ(convert(dir.file("whole"), {}, dir.file("whole.xls")).rfind("Complete, the scan has finished: 6 finished rows", 0), 0u);
    EXPECT_EQ(convert(dir.file("run-2"), {dir.file("run")}, dir.file("joined.xls"))
                  .rfind("Complete, the scan has finished (2 parts): 6 finished rows", 0),
              0u);
    int compared = 0;
    for (const char* sheet : {"Foglio1", "Foglio2"})
        for (int row = 1; row <= 66; ++row)
            for (int column = 1; column <= 40; ++column) {
                const std::string expected = probe.Cell(dir.file("whole.xls"), sheet, row, column);
                compared += !expected.empty();
                ASSERT_EQ(probe.Cell(dir.file("joined.xls"), sheet, row, column), expected)
                    << sheet << " row " << row << " column " << column;
            }
    EXPECT_GT(compared, 2 * (64 + 6 * 3)) << "six rows with counts and the statistics column in each sheet";
}

// The window closed while the conversion is behind a finished run (the
// dialog lets the worker go): every row it had finished is in the workbook
// and in the workbook's copy, waiting ones included, and the open block in
// neither. Counted against what the worker says it had finished.
TEST_F(EndToEnd, AWindowClosedWhileBehindKeepsEveryFinishedRow)
{
    const std::string run = dir.file("run"), book = dir.file("day1.xls");
    probe.CreateWorkbook(book, {"Foglio1", "Foglio2"});
    constexpr unsigned kBlocks = 40, kPerStep = 3;
    for (unsigned n = 1; n <= kBlocks * kPerStep + 1; ++n) {
        dir.write("run." + std::to_string(n) + ".prn", "h\n" + frames::records(frames::frame(42), frames::frame(1)));
        if (n % kPerStep == 1)
            dir.write("run." + std::to_string(n) + ".txt", std::to_string(n / kPerStep) + ".50 ns\r\n");
    }
    std::mutex logged;
    int finished = -1;
    installlog("Gridmule", [&](const std::string& line) {
        const size_t at = line.find("the dialog let the worker go: ");
        if (at != std::string::npos) {
            std::lock_guard lock(logged);
            finished = std::stoi(line.substr(at + 30));
        }
    });
    FakeHost host(officeserver());
    host.settings = {run, book, "", "", "A1"};
    host.onPost = [&](uint32_t n) {
        if (n == 20 * kPerStep + 2)
            host.abandoned = true;
    };
    std::thread worker([&] { convertthread(host, host, host.services); });
    worker.join();
    installlog("Gridmule", nullptr);
    ASSERT_GE(finished, 20) << "blocks 0-19 at least had finished";
    EXPECT_TRUE(host.Texts().empty()) << "nothing is shown once the window is gone";
    const std::string copy = dir.file("day1.copy-of-" + dir.name() + "-run.ods");
    ASSERT_TRUE(std::filesystem::exists(copy)) << "the workbook's copy, as at Stop";
    probe.OpenHidden(copy, true);
    for (const std::string& kept : {book, copy}) {
        for (int k = 0; k < finished; ++k)
            EXPECT_EQ(probe.Cell(kept, "Foglio1", k + 1, 1), std::to_string(k) + ".5") << kept << " row " << k + 1;
        EXPECT_EQ(probe.Cell(kept, "Foglio1", finished + 1, 1), "") << kept << ": no row beyond the finished ones";
    }
}

// Two runs of one base name in two folders, converted one after the other
// into one workbook in a shared folder: each keeps a copy of its own, the
// second's does not replace the first's, and a link another user planted
// under a copy's name is replaced, its target left as it was.
TEST_F(EndToEnd, EachRunKeepsItsOwnCopyAndPlantedLinksAreNotFollowed)
{
    const std::string book = dir.file("k.xls"), precious = dir.write("precious.txt", "the user's notes");
    probe.CreateWorkbook(book, {"Foglio1", "Foglio2"});
    ASSERT_EQ(::symlink(precious.c_str(), dir.file("k.copy-of-d2-run.ods").c_str()), 0);
    struct stat first{};
    for (const char* folder : {"d1", "d2"}) {
        std::filesystem::create_directory(dir.file(folder));
        const std::string run = dir.file(std::string(folder) + "/run");
        FakeHost host(officeserver());
        ASSERT_TRUE(liverun(host, run, book)) << folder;
        const std::string copy = "k.copy-of-" + std::string(folder) + "-run.ods";
        EXPECT_EQ(host.LastSummary(),
                  "Stopped: 4 finished rows in Foglio1 and Foglio2 of k.xls, unsaved in the office; row 5 unfinished; a "
                  "copy in " + copy);
        struct stat st{};
        ASSERT_EQ(::lstat(dir.file(copy).c_str(), &st), 0) << copy;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << copy << " is a file of ours, not the link that was there";
        if (std::string(folder) == "d1")
            first = st;
        for (const std::string& text : host.Texts())
            EXPECT_EQ(text.find("k.copy-of-d1-run"), std::string::npos) << "not this run's to replace: " << text;
    }
    struct stat after{};
    ASSERT_EQ(::lstat(dir.file("k.copy-of-d1-run.ods").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, first.st_ino) << "the first run's copy was not replaced";
    EXPECT_EQ(after.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
    EXPECT_EQ(proc::slurp(precious), "the user's notes");
    EXPECT_FALSE(dir.holdsPrivateFolder());
}

TEST_F(EndToEnd, LiveModeConvertsNFilesPerBlock)
{
    const std::string run = dir.file("run"), book = dir.file("live.xls");
    probe.CreateWorkbook(book, {"Foglio1", "Foglio2"});
    FakeHost host(officeserver());
    ASSERT_TRUE(liverun(host, run, book));
    EXPECT_EQ(host.Texts(), std::vector<std::string>{"App Stoped"});
    // The workbook stays open and unsaved; a copy of it beside it survives the office.
    EXPECT_EQ(host.LastSummary(), "Stopped: 4 finished rows in Foglio1 and Foglio2 of live.xls, unsaved in the office; "
                                  "row 5 unfinished; a copy in live.copy-of-" + dir.name() + "-run.ods")
        << "the office says the workbook holds unsaved changes";
    expectworkbook(probe, book, readlog(dir.file("sent.log")), kFiles, kSteps, livedelays());
    const std::string copy = dir.file("live.copy-of-" + dir.name() + "-run.ods");
    EXPECT_FALSE(dir.holdsPrivateFolder()) << "whole or not at all, and nothing of the office's left";
    probe.OpenHidden(copy, true);
    // Cell for cell the workbook's (its rows, and the statistics' column), its
    // numbers as an OpenDocument file keeps them (15 digits).
    const int runRows = static_cast<int>(kSteps) + 2;
    for (const char* sheet : {"Foglio1", "Foglio2"})
        for (int row = 1; row <= 64; ++row)
            for (int column = row <= runRows ? 1 : 20; column <= (row <= runRows ? 40 : 20); ++column) {
                const std::string want = probe.Cell(book, sheet, row, column), got = probe.Cell(copy, sheet, row, column);
                if (want.empty() || got.empty())
                    EXPECT_EQ(got, want) << sheet << " row " << row << " column " << column;
                else
                    EXPECT_NEAR(std::stod(got), std::stod(want), 1e-12 * std::max(1.0, std::fabs(std::stod(want))))
                        << sheet << " row " << row << " column " << column;
            }
}

// The user closes the workbook in the office mid-run (Don't Save): one
// message, and the rows the conversion had given the office are kept in a
// file beside the workbook, cell for cell what the workbook held.
TEST_F(EndToEnd, AWorkbookClosedMidRunLeavesItsRowsInACopy)
{
    const std::string run = dir.file("run"), book = dir.file("day1.xls");
    probe.CreateWorkbook(book, {"Foglio1", "Foglio2"});
    FakeHost host(officeserver());
    ASSERT_TRUE(liverun(host, run, book, [&] { probe.CloseDocument(book); })); // Stop finds the workbook gone
    const std::string copy = dir.file("day1.copy-of-" + dir.name() + "-run.fods"),
                      xlsx = dir.file("day1.copy-of-" + dir.name() + "-run.xlsx");
    ASSERT_EQ(host.Texts().size(), 1u) << testing::PrintToString(host.Texts());
    EXPECT_EQ(host.Texts()[0], "The workbook \"" + book + "\" has been closed in the office. The 4 finished rows "
                               "written into it went with it, unless it was saved first; nothing more is written. Its 4 "
                               "finished rows are kept in \"" + copy + "\" and \"" + xlsx + "\" (the run's cells, "
                               "written without the office). The run's files are all still there: press Start to "
                               "convert them again into the workbook.");
    EXPECT_FALSE(dir.holdsPrivateFolder()) << "whole or not at all";
    // The unfinished row the office was shown while the conversion waited is
    // no data: in neither copy. The one for Excel opens in the office alike.
    probe.OpenHidden(copy, true);
    expectworkbook(probe, copy, readlog(dir.file("sent.log")), kFiles, kSteps, livedelays(), 1, false);
    probe.OpenHidden(xlsx, true);
    expectsamecells(probe, xlsx, copy);
}

// The second sheet deleted in the office mid-run, then Stop: one message,
// no box before or after it, no status that claims rows in the sheet that
// is gone, and every finished row in the copy kept without the office.
TEST_F(EndToEnd, ASheetDeletedMidRunEndsWithOneMessageAndKeepsEveryRow)
{
    const std::string run = dir.file("run"), book = dir.file("day1.xls");
    probe.CreateWorkbook(book, {"Foglio1", "Foglio2"});
    FakeHost host(officeserver());
    ASSERT_TRUE(liverun(host, run, book, [&] { probe.RemoveSheet(book, "Foglio2"); }));
    const std::string copy = dir.file("day1.copy-of-" + dir.name() + "-run.fods"),
                      xlsx = dir.file("day1.copy-of-" + dir.name() + "-run.xlsx");
    ASSERT_EQ(host.Texts().size(), 1u) << testing::PrintToString(host.Texts());
    EXPECT_EQ(host.Texts()[0], "The sheet Foglio2 is no longer in the workbook \"" + book + "\" (deleted or renamed "
                               "in the office): nothing more is written into the workbook, and what was written into "
                               "that sheet went with it, unless it was only renamed. Its 4 finished rows are kept in \"" +
                                   copy + "\" and \"" + xlsx + "\" (the run's cells, written without the office). The "
                                   "run's files are all still there: put the sheet back, or name another in the dialog, "
                                   "then press Start to convert them again.");
    EXPECT_EQ(host.LastSummary(), "Ended, a sheet is gone from the workbook: 4 finished rows kept in day1.copy-of-" +
                                      dir.name() + "-run.fods and day1.copy-of-" + dir.name() + "-run.xlsx")
        << "no rows are claimed in a sheet that is gone";
    probe.OpenHidden(copy, true);
    expectworkbook(probe, copy, readlog(dir.file("sent.log")), kFiles, kSteps, livedelays(), 1, false);
    probe.OpenHidden(xlsx, true);
    expectsamecells(probe, xlsx, copy);
    EXPECT_FALSE(dir.holdsPrivateFolder());
}

// A finished run with a 0.5 ns step passes 25.0 ns within the statistics' 64
// rows, and from M1 its rows reach column 20. Converted after the scan, its
// rows go to the office together (block 49 below 25.0 ns with blocks 50-64
// above it), and every cell is as one block at a time writes it.
TEST_F(EndToEnd, AFinishedRunAcross25NanosecondsLandsAsOneBlockAtATime)
{
    constexpr unsigned kFilesPerStep = 3, kScanSteps = 70;
    SimulatedPulser pulser;
    ASSERT_TRUE(pulser.ready());
    const std::string run = dir.file("run"), book = dir.file("run.xls");
    probe.CreateWorkbook(book, {"Foglio1", "Foglio2"});
    const pid_t pulsewalk = proc::spawn({PULSEWALK_PATH, "-f=" + run, "-n=3", "-d=0.5", "-s=0.5", "-k=71"}, pulser.env(),
                                        ::open("/dev/null", O_WRONLY));
    Children children{{pulsewalk}};
    const auto acquired = proc::run({SIMACQ_PATH, "--run", run, "--files-per-step", std::to_string(kFilesPerStep),
                                     "--steps", std::to_string(kScanSteps), "--extra-files", "1", "--file-ms", "2",
                                     "--frames", "20", "--log", dir.file("sent.log")},
                                    {}, 120);
    ASSERT_EQ(acquired.exitCode, 0);
    const std::string lastDelay = run + "." + std::to_string(kScanSteps * kFilesPerStep + 1) + ".txt";
    for (int i = 0; i < 300 && !std::filesystem::exists(lastDelay); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(std::filesystem::exists(lastDelay));
    ::kill(pulsewalk, SIGINT);

    FakeHost host(officeserver());
    host.settings = {run, book, "", "", "M1"};
    std::thread worker([&] { convertthread(host, host, host.services); });
    // The scan was stopped in its 71st step's wait: the conversion completes
    // with the 70 steps before it, the 71st step's file taking no row.
    const bool complete = host.WaitForSummary(120);
    const std::string summary = host.LastSummary();
    host.stop = true;
    worker.join();
    ASSERT_TRUE(complete);
    EXPECT_EQ(summary.substr(0, summary.find(':')), "Complete, the scan was stopped after data file " +
                                                        std::to_string(kScanSteps * kFilesPerStep));
    EXPECT_EQ(host.Texts(), std::vector<std::string>{"App Stoped"});
    std::vector<double> delays;
    for (unsigned k = 0; k <= kScanSteps; ++k)
        delays.push_back(0.5 + 0.5 * k);
    expectworkbook(probe, book, readlog(dir.file("sent.log")), kFilesPerStep, kScanSteps, delays, 13, false);
}

// Two conversions started together against one office, each on a workbook of
// its own: each writes its own, every time (the office lists the documents
// that others open at the same moment wherever it likes).
TEST_F(EndToEnd, TwoConversionsStartedTogetherEachWriteTheirOwnWorkbook)
{
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<std::string> books;
        std::vector<std::unique_ptr<FakeHost>> hosts;
        for (const char* run : {"a", "b"}) {
            const std::string base = dir.file(run + std::to_string(trial));
            books.push_back(base + ".xls");
            probe.CreateWorkbook(books.back(), {"Foglio1", "Foglio2"});
            dir.write(run + std::to_string(trial) + ".1.txt", std::string(run) == "a" ? "1.00 ns\r\n" : "2.00 ns\r\n");
            dir.write(run + std::to_string(trial) + ".1.prn", "h\n");
            hosts.push_back(std::make_unique<FakeHost>(officeserver()));
            hosts.back()->settings = {base, books.back(), "", "", "A1"};
        }
        std::atomic<int> ready{0};
        std::vector<std::thread> workers;
        for (auto& host : hosts)
            workers.emplace_back([&, h = host.get()] {
                ++ready;
                while (ready < 2) {
                }
                convertthread(*h, *h, h->services);
            });
        for (auto& host : hosts)
            EXPECT_TRUE(host->WaitForWaiting(2, 60))
                << "trial " << trial << ": " << testing::PrintToString(host->Texts());
        for (auto& host : hosts)
            host->stop = true;
        for (auto& w : workers)
            w.join();
        EXPECT_EQ(probe.Cell(books[0], "Foglio1", 1, 1), "1") << "trial " << trial;
        EXPECT_EQ(probe.Cell(books[1], "Foglio1", 1, 1), "2") << "trial " << trial;
        for (const std::string& book : books)
            probe.CloseDocument(book);
    }
}

namespace {

long entries(const char* folder)
{
    long n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

} // namespace

// Start, wait, Stop, again and again, as a user does in one dialog: each
// conversion lets go of its connection to the office. The office kept our
// close listeners, and with them a bridge, its two threads and its pipe, per
// conversion.
TEST(OfficeConnections, ConversionsOneAfterAnotherLeaveNoConnectionBehind)
{
    PrivateOffice office;
    office.Start();
    TempDir dir;
    const std::string run = dir.file("run"), book = dir.file("cycles.xls");
    {
        // No other connection of ours to the office while the conversions run:
        // it would hide what theirs leave behind.
        OfficeProbe probe(office.pipe());
        ASSERT_TRUE(probe.connected());
        probe.CreateWorkbook(book, {"Data"});
    }
    dir.write("run.1.prn", "h\n");
    dir.write("run.2.prn", "h\n");
    const OfficeSettings settings = office.Settings();
    auto convert = [&] {
        FakeHost host([settings] { return std::make_unique<OfficeServer>(settings); });
        host.settings = {run, book, "", "", "A1"};
        std::thread worker([&] { convertthread(host, host, host.services); });
        ASSERT_TRUE(host.WaitForWaiting(3));
        host.stop = true;
        worker.join();
        EXPECT_EQ(host.Texts(), std::vector<std::string>{"App Stoped"});
    };
    convert(); // the runtime's own threads come with the first
    const long threads = entries("/proc/self/task"), fds = entries("/proc/self/fd");
    for (int i = 0; i < 15; ++i)
        convert();
    // A bridge closes on a thread of its own, a little after its last reference.
    for (int i = 0; i < 50 && entries("/proc/self/task") > threads + 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(entries("/proc/self/task"), threads + 2) << "threads, 15 conversions later (" << threads << " after the first)";
    EXPECT_LE(entries("/proc/self/fd"), fds + 2) << "descriptors, 15 conversions later (" << fds << " after the first)";
}

// The office killed mid-run: the conversion ends by itself with one message
// that says what to do; once the office is started again, Start converts
// again in the same Gridmule.
TEST(OfficeLost, AConversionEndsWithOneMessageAndStartsAgainOnceTheOfficeIsBack)
{
    PrivateOffice office;
    office.Start();
    TempDir dir;
    const std::string run = dir.file("run");
    const std::string books[2] = {dir.file("lost.xls"), dir.file("again.xls")};
    {
        OfficeProbe probe(office.pipe());
        ASSERT_TRUE(probe.connected());
        probe.CreateWorkbook(books[0], {"Foglio1", "Foglio2"});
    }
    dir.write("run.1.txt", "1.00 ns\r\n");
    dir.write("run.1.prn", "h\n");
    dir.write("run.2.prn", "h\n");
    const OfficeSettings settings = office.Settings();
    FakeHost host([settings] { return std::make_unique<OfficeServer>(settings); });
    host.settings = {run, books[0], "", "", "A1"};
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        convertthread(host, host, host.services);
        ended = true;
    });
    ASSERT_TRUE(host.WaitForWaiting(3, 60));
    office.Stop(); // killed
    for (unsigned n = 3; n <= 12; ++n)
        dir.write("run." + std::to_string(n) + ".prn", "h\n");
    dir.write("run.11.txt", "2.00 ns\r\n");
    for (int i = 0; i < 600 && !ended; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!ended)
        host.stop = true;
    worker.join();
    EXPECT_TRUE(ended) << "the conversion ended by itself";
    ASSERT_EQ(host.Texts().size(), 1u) << host.Texts().back();
    EXPECT_EQ(host.Texts()[0].rfind("The connection to the office is lost: ", 0), 0u) << host.Texts()[0];
    EXPECT_NE(host.Texts()[0].find("Start the office again"), std::string::npos) << host.Texts()[0];

    office.Start();
    OfficeProbe probe(office.pipe());
    ASSERT_TRUE(probe.connected());
    probe.CreateWorkbook(books[1], {"Foglio1", "Foglio2"});
    FakeHost again([settings] { return std::make_unique<OfficeServer>(settings); });
    again.settings = {run, books[1], "", "", "A1"};
    std::thread second([&] { convertthread(again, again, again.services); });
    const bool waited = again.WaitForWaiting(13, 60);
    again.stop = true;
    second.join();
    ASSERT_TRUE(waited);
    EXPECT_EQ(again.Texts(), std::vector<std::string>{"App Stoped"});
    EXPECT_EQ(probe.Cell(books[1], "Foglio1", 1, 1), "1");
    EXPECT_EQ(probe.Cell(books[1], "Foglio1", 2, 1), "2");
}

// Asked on a terminal, Gridmule answers there: no display, no box, status 0.
TEST(GridmuleCommandLine, HelpPrintsTheUsageAndExitsWithZero)
{
    for (const char* asked : {"--help", "-h"}) {
        const auto r = proc::run({GRIDMULE_PATH, asked}, {"QT_QPA_PLATFORM=none-such", "DISPLAY="}, 20);
        EXPECT_EQ(r.exitCode, 0) << asked;
        EXPECT_EQ(r.out.rfind("use: Gridmule.exe <options> <value>\noptions:\n\t-i <inputfile>\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("man Gridmule"), std::string::npos) << r.out;
    }
}

// An office that froze (SIGSTOP here) holds Stop no longer than a moment:
// the call that waits for it is cut, the office is left behind, and that is
// said once; the call time-out is far longer.
TEST(OfficeFrozen, StopIsAtOnceWhateverTheOfficeDoes)
{
    PrivateOffice office;
    office.Start();
    TempDir dir;
    const std::string run = dir.file("run"), book = dir.file("frozen.xls");
    {
        OfficeProbe probe(office.pipe());
        ASSERT_TRUE(probe.connected());
        probe.CreateWorkbook(book, {"Foglio1", "Foglio2"});
    }
    dir.write("run.1.txt", "1.00 ns\r\n");
    dir.write("run.1.prn", "h\n");
    dir.write("run.2.prn", "h\n");
    OfficeSettings settings = office.Settings();
    settings.callTimeout = std::chrono::seconds(60);
    FakeHost host([settings] { return std::make_unique<OfficeServer>(settings); });
    host.settings = {run, book, "", "", "A1"};
    std::thread worker([&] { convertthread(host, host, host.services); });
    ASSERT_TRUE(host.WaitForWaiting(3, 60));
    office.Signal(SIGSTOP);
    // A file comes: the worker's next call waits for the frozen office.
    dir.write("run.3.prn", "h\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto stopped = std::chrono::steady_clock::now();
    host.stop = true;
    worker.join();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    office.Signal(SIGCONT);
    EXPECT_LT(took, 5.0) << "against a call time-out of 60 s";
    ASSERT_EQ(host.Texts().size(), 1u) << host.Texts().back();
    EXPECT_EQ(host.Texts()[0].rfind("The connection to the office is lost: The office did not answer at Stop; the "
                                    "connection was closed.", 0),
              0u)
        << host.Texts()[0];
}
