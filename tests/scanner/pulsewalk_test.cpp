// Pulsewalk as a user runs it, against the simulated pulse generator.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <pty.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sstream>

#include "misbehavingdevice.h"
#include "process.h"
#include "loopback.h"
#include "simulator.h"
#include "tempdir.h"
#include "visa.h"

namespace {

const std::string kUsage = "USE Pulsewalk [option]\noption:\n\t-d=<delay>\tset delay in ns resolution 0.01\n"
                           "\t-s=<step>\tdelay step in ns\n\t-n=<num>\tnumero file per step\n"
                           "\t-f=<file>\tfile name <file>.<num>.prn\n"
                           "\t-k=<steps>\tnumber of steps, 1 to 260 (default 260)\n";

// Each scan first reads the instrument's error queue, clears it with *CLS and
// reads it again: three writes before the first delay.
constexpr unsigned kQueueCleared = 3;

std::string cmd(int channel, const std::string& number)
{
    return "SOURce" + std::to_string(channel) + ":PULSe:DELay " + number + "ns";
}

class Pulsewalk : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.ready()); }

    // Runs Pulsewalk in the run folder.
    proc::Result walk(std::vector<std::string> args, double deadline = 20)
    {
        args.insert(args.begin(), PULSEWALK_PATH);
        return proc::run(args, sim.env(), deadline, [](pid_t) {}, dir.path());
    }
    void touchdata(const std::string& base, unsigned from, unsigned to, unsigned every)
    {
        for (unsigned n = from; n <= to; n += every)
            dir.write(base + "." + std::to_string(n) + ".prn", "");
    }

    SimulatedPulser sim;
    TempDir dir;
};

} // namespace

TEST_F(Pulsewalk, CommandLine)
{
    struct Case {
        std::vector<std::string> args;
        std::string usagePrinted; // before the scan's own output
        int code;
        std::string firstStep;    // first progress line, or empty when nothing ran
        std::string delayFile;    // the first step's delay file
    };
    // Every step's data file is there, so each scan runs its 260 steps at once.
    touchdata("run", 10, 2600, 10);
    std::filesystem::create_directory(dir.file("sub"));
    touchdata("sub/run", 10, 2600, 10);
    const Case cases[] = {
        {{}, kUsage, 1, "", ""},
        {{"-x"}, kUsage, 1, "", ""}, // once, though the argument and the missing -f= both call for it
        {{"--help"}, kUsage, 0, "", ""},
        {{"-h"}, kUsage, 0, "", ""},
        {{"-f=run", "-d= 2.5 ", "-s=1e-1"}, "", 0, "0 delay=2.50\n1 delay=2.60\n", "run.1.txt"},
        {{"-f=sub/run", "-d=7.125", "-s=2000"}, "", 0, "0 delay=7.12\n1 delay=2007.12\n", "sub/run.11.txt"},
    };
    for (const auto& c : cases) {
        // Each case is a scan of its own: the run base must not hold the last one.
        for (const char* file : {"run.1.txt", "run.scan.tsv", "sub/run.1.txt", "sub/run.scan.tsv"})
            std::filesystem::remove(dir.file(file));
        const auto r = walk(c.args, 60);
        const std::string where = testing::PrintToString(c.args);
        EXPECT_EQ(r.exitCode, c.code) << where << r.out;
        EXPECT_EQ(r.out.substr(0, c.usagePrinted.size()), c.usagePrinted) << where;
        EXPECT_EQ(r.out.substr(c.usagePrinted.size(), c.firstStep.size()), c.firstStep) << where << r.out;
        if (!c.delayFile.empty()) {
            EXPECT_TRUE(std::filesystem::exists(dir.file(c.delayFile))) << where;
        }
    }
    // Help says the defaults and where the rest is.
    const std::string help = walk({"--help"}, 10).out;
    EXPECT_NE(help.find("Defaults: -d=0 -s=0.1 -n=10 -k=260."), std::string::npos) << help;
    EXPECT_NE(help.find("man Pulsewalk"), std::string::npos) << help;
}

TEST_F(Pulsewalk, ValuesThatAreNoNumberOfTheirKindAreRefusedBeforeTheInstrument)
{
    const std::string delays = "needs a finite number of ns\n";
    const std::string files = "-n= needs a whole number of files from 1 to 16519104\n";
    const std::string steps = "-k= needs a whole number of steps from 1 to 260\n";
    const std::string notOption = "is not an option of Pulsewalk (-d=, -s=, -n=, -k=, -f=)\n";
    const std::pair<std::string, std::string> cases[] = {
        {"-d=nan", "-d= " + delays},  {"-d=inf", "-d= " + delays}, {"-s=-INF", "-s= " + delays},
        {"-s=nan(1)", "-s= " + delays}, {"-d=abc", "-d= " + delays}, {"-d=", "-d= " + delays},
        {"-s=0.5ns", "-s= " + delays},  {"-d=1e999", "-d= " + delays}, {"-n=abc", files},
        {"-n=-5", files},              {"-n=0", files},              {"-n=", files},
        {"-n=3.5", files},             {"-n=16519105", files},       {"-n=99999999999", files},
        {"-k=0", steps},               {"-k=261", steps},            {"-k=x", steps},
        // A mistyped option, and a run base left empty, would scan what nobody asked for.
        {"-k", notOption},             {"-", notOption},             {"-D=5", notOption},
        {"5", notOption},              {"--f=run", notOption},       {"-f=", "needs the run base path: the folder and base name of the run's files\n"},
    };
    for (const auto& [arg, text] : cases) {
        const auto r = walk({"-f=run", arg, "-x"});
        EXPECT_EQ(r.exitCode, 1) << arg;
        EXPECT_EQ(r.out, kUsage + "Fatal Error: " + arg + ": " + text) << arg;
    }
    // Each value is finite, the scan's delays are not.
    const struct {
        std::vector<std::string> args;
        std::string text;
    } scans[] = {
        {{"-d=1e308", "-s=1e308"}, "-d=1e+308 -s=1e+308: the delays of a 260-step scan leave the finite numbers\n"},
        {{"-d=-1e308", "-s=-1e306", "-k=200"}, "-d=-1e+308 -s=-1e+306: the delays of a 200-step scan leave the finite numbers\n"},
    };
    for (const auto& [args, text] : scans) {
        std::vector<std::string> all{"-f=run"};
        all.insert(all.end(), args.begin(), args.end());
        const auto r = walk(all);
        EXPECT_EQ(r.exitCode, 1) << text;
        EXPECT_EQ(r.out, kUsage + "Fatal Error: " + text) << text;
    }
    EXPECT_TRUE(sim.writes().empty()) << "the instrument was not touched";
    EXPECT_FALSE(std::filesystem::exists(dir.file("run.1.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.file(".1.txt")));
}

TEST_F(Pulsewalk, TheLargestFileCountNumbersEveryStepWithinThirtyTwoBits)
{
    const unsigned f = 16519104;
    const auto r = proc::run({PULSEWALK_PATH, "-f=run", "-n=" + std::to_string(f), "-d=1"}, sim.env(), 20,
                             [&](pid_t pid) {
                                 proc::waitforfile(dir.file("run.1.txt"));
                                 dir.write("run." + std::to_string(f) + ".prn", "");
                                 proc::waitforfile(dir.file("run." + std::to_string(f + 1) + ".txt"));
                                 kill(pid, SIGINT);
                             },
                             dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "0 delay=1.00\n1 delay=1.10\nClosed\n");
}

TEST_F(Pulsewalk, ARunBaseThatHoldsAScanIsRefusedBeforeTheInstrument)
{
    struct Case {
        std::vector<std::string> files; // there before the scan
        std::string refusal;            // empty: the scan runs
        bool old = true;                // written an hour ago, not now
    };
    const std::string choose = "choose a new run base with -f= or move the earlier files away\n";
    const std::string earlier = " exists: the run base holds an earlier scan; " + choose;
    const std::string noscan =
        " exists: the run base holds data taken without a scan (no delay file 1, no scan record); " + choose;
    const std::string running =
        " was written 0 s ago: an acquisition is already running on this run base, started before the scan. Stop it, "
        "start Pulsewalk first and the acquisition once delay file 1 is there; or choose a new run base with -f=\n";
    const Case cases[] = {
        {{"run.1.txt"}, "Fatal Error: run.1.txt" + earlier},
        {{"run.1.txt", "run.2.prn"}, "Fatal Error: run.1.txt" + earlier},
        {{"run.1.prn", "run.2.prn"}, "Fatal Error: run.2.prn" + noscan},
        {{"run.2.prn"}, "Fatal Error: run.2.prn" + noscan},
        // An acquisition started first: its files are written now.
        {{"run.1.prn", "run.2.prn", "run.3.prn"}, "Fatal Error: run.3.prn" + running, false},
        // An earlier scan's record, its files moved away: its end is no end of this scan.
        {{"run.scan.tsv"}, "Fatal Error: run.scan.tsv" + earlier},
        {{"run.1.prn"}, ""}, // an acquisition that has just begun its first file
        {{"other.1.txt", "run.1.txt.tmp-1-1"}, ""},
    };
    for (const auto& c : cases) {
        TempDir run;
        for (const auto& f : c.files) {
            run.write(f, "5.00 ns\r\n");
            if (c.old) {
                const timespec hourAgo{std::time(nullptr) - 3600, 0}, times[2] = {hourAgo, hourAgo};
                ::utimensat(AT_FDCWD, run.file(f).c_str(), times, 0);
            }
        }
        const auto r = proc::run({PULSEWALK_PATH, "-f=run"}, sim.env(), 20,
                                 [&](pid_t pid) {
                                     if (c.refusal.empty() && proc::waitforfile(run.file("run.1.txt")))
                                         kill(pid, SIGINT);
                                 },
                                 run.path());
        const std::string where = testing::PrintToString(c.files);
        if (c.refusal.empty()) {
            EXPECT_EQ(r.exitCode, 0) << where;
            EXPECT_EQ(r.out, "0 delay=0.00\nClosed\n") << where;
            EXPECT_EQ(proc::slurp(run.file("run.1.txt")), "0.00 ns\r\n") << where;
        } else {
            EXPECT_EQ(r.exitCode, 1) << where;
            EXPECT_EQ(r.out, c.refusal) << where;
            EXPECT_EQ(proc::slurp(run.file(c.files[0])), "5.00 ns\r\n") << "the earlier file stays as it was";
        }
    }
    EXPECT_EQ(sim.writes().size(), 2u * (kQueueCleared + 2u * 3u)) << "only the scans that ran touched the instrument";
}

// A record that cannot be made is said on stderr wherever it goes, the scan
// runs on, and the exit status says the record is not whole; a scan that never
// began leaves no record behind, so that the run base can be tried again.
TEST_F(Pulsewalk, ARecordThatCannotBeMadeIsSaidAndAScanThatNeverBeganLeavesNone)
{
    const std::string base(248, 'r'); // its delay files' names fit, its record's does not
    dir.write(base + ".10.prn", "");
    const auto r = proc::run({"/bin/sh", "-c", "exec \"$0\" -f=\"$1\" -k=1 2>stderr.txt", PULSEWALK_PATH, base}, sim.env(),
                             20, [](pid_t) {}, dir.path());
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_EQ(r.out, "0 delay=0.00\nClosed\n");
    EXPECT_NE(proc::slurp(dir.file("stderr.txt")).find("Pulsewalk: no scan record: "), std::string::npos);
    EXPECT_NE(proc::slurp(dir.file("stderr.txt")).find("File name too long"), std::string::npos);

    // No instrument: the scan never began, and the run base is free again.
    const auto failed = proc::run({PULSEWALK_PATH, "-f=again"}, {"VISA_VXI11_PORT=1", "PULSEWALK_ADDRESS=127.0.0.1"}, 10,
                                  [](pid_t) {}, dir.path());
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("again.1.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("again.scan.tsv")));
}

TEST_F(Pulsewalk, OfTwoScansStartedTogetherOnOneRunBaseOneRuns)
{
    constexpr int kPairs = 5;
    int ran = 0;
    for (int pair = 0; pair < kPairs; ++pair) {
        const std::string base = "run" + std::to_string(pair);
        std::vector<pid_t> pids;
        std::vector<int> outs;
        for (int i = 0; i < 2; ++i) {
            const std::string out = dir.file(base + ".out" + std::to_string(i));
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            pids.push_back(proc::spawn({PULSEWALK_PATH, "-f=" + base}, sim.env(), fd, dir.path()));
            ::close(fd);
        }
        proc::waitforfile(dir.file(base + ".1.txt"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (pid_t p : pids)
            kill(p, SIGINT);
        int zeros = 0, ones = 0;
        for (pid_t p : pids) {
            int status = 0;
            waitpid(p, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            (WEXITSTATUS(status) == 0 ? zeros : ones)++;
        }
        EXPECT_EQ(zeros, 1) << base;
        EXPECT_EQ(ones, 1) << base;
        ran += zeros;
        for (int i = 0; i < 2; ++i) {
            const std::string text = proc::slurp(dir.file(base + ".out" + std::to_string(i)));
            EXPECT_TRUE(text == "0 delay=0.00\nClosed\n" || text.find("Fatal Error: " + base + ".1.txt exists") == 0)
                << text;
        }
    }
    EXPECT_EQ(sim.writes().size(), (kQueueCleared + 2u * 3u) * ran) << "the refused scans never touched the instrument";
}

TEST_F(Pulsewalk, TerminateAndHangupDestroyTheLinkThenEndBySignal)
{
    for (int signo : {SIGTERM, SIGHUP}) {
        SimulatedPulser pulser;
        ASSERT_TRUE(pulser.ready());
        TempDir run;
        const pid_t pid = proc::spawn({PULSEWALK_PATH, "-f=run"}, pulser.env(), ::open("/dev/null", O_WRONLY), run.path());
        ASSERT_TRUE(proc::waitforfile(run.file("run.1.txt")));
        std::this_thread::sleep_for(std::chrono::milliseconds(150)); // in the step's wait
        kill(pid, signo);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signo) << strsignal(signo) << " status " << status;
        EXPECT_EQ(pulser.links(), "create 1\ndestroy 1\n") << strsignal(signo);
    }
}

TEST_F(Pulsewalk, ShortScanByteStreamAndCtrlC)
{
    touchdata("run", 10, 20, 10);
    // Step 2 waits for run.30.prn, which never comes: Ctrl-C ends the scan there.
    const auto r = proc::run({PULSEWALK_PATH, "-f=run", "-d=12.5", "-s=-15.5"}, sim.env(), 20,
                             [&](pid_t pid) {
                                 proc::waitforfile(dir.file("run.21.txt"));
                                 std::this_thread::sleep_for(std::chrono::milliseconds(250));
                                 kill(pid, SIGINT);
                             },
                             dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "0 delay=12.50\n1 delay=-3.00\n2 delay=-18.50\nClosed\n");
    // The error queue emptied, then the delays' writes byte for byte and in
    // order, each pair confirmed by a query after it.
    const std::string confirm = "SYSTem:ERRor?";
    EXPECT_EQ(sim.writes(), (std::vector<std::string>{confirm, "*CLS", confirm, cmd(2, "0.000000"), cmd(1, "0.000000"), confirm, cmd(2, "12.500000"),
                                                      cmd(1, "12.500000"), confirm, cmd(2, "-3.000000"), cmd(1, "-3.000000"),
                                                      confirm, cmd(2, "-18.500000"), cmd(1, "-18.500000"), confirm}));
    EXPECT_EQ(proc::slurp(dir.file("run.11.txt")), "-3.00 ns\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("run.31.txt")));
}

// An instrument that refuses a delay keeps its old one: the scan ends there,
// with the instrument's own error, and that step's delay file is not written,
// so no data are labelled with a delay that was never set.
TEST(PulsewalkFaults, ADelayTheInstrumentRefusesEndsTheScanWithoutItsDelayFile)
{
    SimulatedPulser sim({"--max-delay-ns", "10"});
    ASSERT_TRUE(sim.ready());
    TempDir dir;
    for (unsigned n = 10; n <= 30; n += 10)
        dir.write("run." + std::to_string(n) + ".prn", "");
    const auto r = proc::run({PULSEWALK_PATH, "-f=run", "-d=5", "-s=3", "-k=3"}, sim.env(), 20, [](pid_t) {}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    // Each channel's refusal is queued and read.
    EXPECT_EQ(r.out, "0 delay=5.00\n1 delay=8.00\n2 delay=11.00\nFatal Error: step 2: the pulse generator refused the "
                     "delay 11.00 ns: -222,\"Data out of range\"; -222,\"Data out of range\"\nResource: TCPIP0::127.0.0.1::inst0::INSTR\n"
                     "It took the delays from 5.00 to 8.00 ns: choose -d=, -s= and -k= so that every delay of the scan "
                     "stays within that range, or within the range that its manual gives.\nClosed\n");
    EXPECT_EQ(proc::slurp(dir.file("run.11.txt")), "8.00 ns\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("run.21.txt"))) << "no delay file for the refused step";
    const std::string record = proc::slurp(dir.file("run.scan.tsv"));
    EXPECT_NE(record.find("\n# ended\terror\t"), std::string::npos) << record;
}

// An instrument at an IPv6 address: PULSEWALK_ADDRESS as a user writes it,
// without the brackets a resource name needs.
TEST(PulsewalkAddress, AnIpv6AddressIsBracketedIntoTheResource)
{
    SimulatedPulser sim({"--ipv6"});
    if (!sim.ready())
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    TempDir dir;
    dir.write("run.10.prn", "");
    const auto r = proc::run({PULSEWALK_PATH, "-f=run", "-k=1"},
                             {"VISA_VXI11_PORT=" + std::to_string(sim.port()), "PULSEWALK_ADDRESS=::1"}, 20,
                             [](pid_t) {}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "0 delay=0.00\nClosed\n");
    EXPECT_EQ(proc::slurp(dir.file("run.1.txt")), "0.00 ns\r\n");
}

TEST_F(Pulsewalk, DelayFilesAndTheStepLimit)
{
    touchdata("run", 10, 2700, 10); // more data files than steps
    dir.write("run.11.txt", "old content that is longer");
    const auto r = walk({"-f=run"}, 120);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.substr(0, 28), "0 delay=0.00\n1 delay=0.10\n2 ");
    EXPECT_NE(r.out.find("\n259 delay=25.90\nClosed\n"), std::string::npos);
    EXPECT_EQ(proc::slurp(dir.file("run.11.txt")), "0.10 ns\r\n");
    EXPECT_EQ(proc::slurp(dir.file("run.11.txt")).size(), 9u);
    EXPECT_TRUE(std::filesystem::exists(dir.file("run.2591.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("run.2601.txt")));
    EXPECT_EQ(sim.writes().size(), kQueueCleared + 3u + 3 * 260);
}

TEST_F(Pulsewalk, UnwritableDelayFileEndsTheScan)
{
    const auto r = walk({"-f=missing/run"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Fatal Error: cannot write missing/run.1.txt (No such file or directory)\n");
    EXPECT_TRUE(sim.writes().empty()) << "refused before the instrument";

    // A full disk or a file-size limit: the write fails with its reason, no signal ends the scan.
    const auto limited = proc::run({"/bin/sh", "-c", "ulimit -f 0 && exec \"$0\" -f=run", PULSEWALK_PATH}, sim.env(), 20,
                                   [](pid_t) {}, dir.path());
    EXPECT_EQ(limited.exitCode, 1);
    EXPECT_EQ(limited.out, "Fatal Error: cannot write run.1.txt (File too large)\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("run.1.txt"))) << "no empty delay file is left";
}

TEST(PulsewalkFaults, InstrumentFaultsEndTheScanWithTheirVisaText)
{
    struct Case {
        std::vector<std::string> faults;
        std::string message;
        std::string after = ""; // below the resource's line
    };
    const std::string nfound = "VISA Exception: Error = BFFF0011 (Insufficient location information or the requested "
                               "device or resource is not present in the system.)";
    const std::string noLink = "No link to the pulse generator at that address: check that it is on and on the network, "
                               "and that the address is its own (PULSEWALK_ADDRESS, or -DPULSEWALK_ADDRESS when building).\n";
    const Case cases[] = {
        {{"--refuse-link"}, nfound, noLink},
        {{"--device-error", "17", "--after", "3"}, "VISA Exception: Error = BFFF003E (Could not perform operation because of I/O error.)"},
        {{"--hang", "--after", "2"}, "VISA Exception: Error = BFFF0015 (Timeout expired before operation completed.)"},
        {{"--drop", "--after", "4"}, "VISA Exception: Error = BFFF00A6 (The connection for the given session has been lost.)"},
    };
    for (const auto& c : cases) {
        SimulatedPulser sim(c.faults);
        ASSERT_TRUE(sim.ready());
        TempDir dir;
        dir.write("run.10.prn", "");
        const auto r = proc::run({PULSEWALK_PATH, "-f=" + dir.file("run")}, sim.env(), 10);
        EXPECT_EQ(r.exitCode, 1) << c.faults[0];
        EXPECT_LT(r.seconds, 4) << c.faults[0];
        const std::string told = c.message + "\nResource: TCPIP0::127.0.0.1::inst0::INSTR\n" + c.after;
        EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), told.size())), told) << c.faults[0] << r.out;
        EXPECT_EQ(r.out.find("Closed"), std::string::npos) << c.faults[0];
    }
    // No instrument at all.
    TempDir dir;
    const auto r = proc::run({PULSEWALK_PATH, "-f=run"}, {"VISA_VXI11_PORT=1", "PULSEWALK_ADDRESS=127.0.0.1"}, 10,
                             [](pid_t) {}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, nfound + "\nResource: TCPIP0::127.0.0.1::inst0::INSTR\n" + noLink);
}

TEST_F(Pulsewalk, StepsPipedOutputAndTheScanRecord)
{
    touchdata("run", 10, 30, 10);
    // Piped and redirected: stdout exactly the scan's lines, stderr quiet.
    const std::string command = std::string("exec \"$0\" -f=run -k=3 -d=1 -s=0.5 2>stderr.txt");
    const auto r = proc::run({"/bin/sh", "-c", command, PULSEWALK_PATH},
                             [&] {
                                 auto env = sim.env();
                                 env.push_back("TALLYFOLD_LOG=" + dir.file("pulsewalk.log"));
                                 return env;
                             }(),
                             20, [](pid_t) {}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "0 delay=1.00\n1 delay=1.50\n2 delay=2.00\nClosed\n") << "-k=3: three steps";
    EXPECT_EQ(proc::slurp(dir.file("stderr.txt")), "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("run.31.txt")));

    const std::string record = proc::slurp(dir.file("run.scan.tsv"));
    std::istringstream lines(record);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);)
        all.push_back(line);
    ASSERT_EQ(all.size(), 4u + 1 + 3 + 1) << record;
    EXPECT_EQ(all[0].rfind("# started\t20", 0), 0u);
    EXPECT_EQ(all[1], "# command\t" + std::string(PULSEWALK_PATH) + " -f=run -k=3 -d=1 -s=0.5");
    EXPECT_EQ(all[2], "# resource\tTCPIP0::127.0.0.1::inst0::INSTR");
    EXPECT_EQ(all[3].rfind("# version\tPulsewalk ", 0), 0u);
    EXPECT_EQ(all[4], "step\tdelay_ns\tdelay_set\tlast_data_file_seen");
    EXPECT_EQ(all[6].rfind("1\t1.50\t20", 0), 0u) << all[6];
    EXPECT_EQ(std::count(all[6].begin(), all[6].end(), '\t'), 3) << all[6];
    EXPECT_EQ(all[8].rfind("# ended\tfinished\t20", 0), 0u) << all[8];
    EXPECT_EQ(all[8].substr(all[8].size() - 3), "\t30") << "after data file 30, the last step's";

    const std::string log = proc::slurp(dir.file("pulsewalk.log"));
    for (const char* event : {"Pulsewalk open TCPIP0::127.0.0.1::inst0::INSTR\n", "Pulsewalk step 1 delay 1.50 ns\n",
                              "Pulsewalk write \"SOURce1:PULSe:DELay 1.500000ns\": status 0\n", "Pulsewalk closed\n"})
        EXPECT_NE(log.find(event), std::string::npos) << event << "\n" << log;
}

// Ctrl-C, a crash or a power cut keep what was done: each step's line is on
// the disk before the scan goes on.
TEST_F(Pulsewalk, TheScanRecordKeepsWhatWasDoneWhenTheScanIsStopped)
{
    for (int signo : {SIGINT, SIGKILL}) {
        TempDir run;
        run.write("run.10.prn", "");
        proc::run({PULSEWALK_PATH, "-f=run"}, sim.env(), 20,
                  [&](pid_t pid) {
                      proc::waitforfile(run.file("run.11.txt"));
                      std::this_thread::sleep_for(std::chrono::milliseconds(300));
                      kill(pid, signo); // SIGKILL: no chance to write anything more
                  },
                  run.path());
        const std::string record = proc::slurp(run.file("run.scan.tsv"));
        EXPECT_NE(record.find("\n0\t0.00\t20"), std::string::npos) << record;
        const size_t step1 = record.find("\n1\t0.10\t20");
        const size_t ended = record.find("\n# ended\t");
        if (signo == SIGINT) {
            ASSERT_NE(step1, std::string::npos) << record;
            ASSERT_NE(ended, std::string::npos) << record;
            EXPECT_EQ(record.substr(record.find('\n', step1 + 1) - 7, 7), "stopped")
                << "Ctrl-C in the wait of step 1";
            EXPECT_EQ(record.substr(ended + 9, 8), "stopped\t");
            EXPECT_EQ(record.substr(record.size() - 4), "\t10\n") << "after data file 10, the last seen";
        } else {
            EXPECT_EQ(step1, std::string::npos) << "step 1 was not done: " << record;
            EXPECT_EQ(ended, std::string::npos) << "no end was written: " << record;
        }
    }
}

// A scan stopped in the wait of its third step of six leaves the command
// that finishes it (on stderr and in its record); run as it stands, it steps
// exactly the delays that were left, as one unbroken scan steps them.
TEST_F(Pulsewalk, AStoppedScanLeavesTheCommandThatFinishesIt)
{
    const std::vector<std::string> options = {"-d=1.25", "-s=0.35", "-n=2", "-k=6"};
    auto scan = [&](const std::string& base) {
        std::vector<std::string> args = {PULSEWALK_PATH, "-f=" + base};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    };
    auto delaysent = [&](size_t from) {
        std::vector<std::string> delays;
        const auto writes = sim.writes();
        for (size_t i = from; i < writes.size(); ++i)
            if (writes[i].rfind("SOURce1:PULSe:DELay ", 0) == 0)
                delays.push_back(writes[i]);
        return delays;
    };
    // The acquisition: each step's two data files once its delay file is there.
    auto acquire = [&](const std::string& base, unsigned steps) {
        for (unsigned k = 0; k < steps; ++k) {
            proc::waitforfile(dir.file(base + "." + std::to_string(2 * k + 1) + ".txt"));
            touchdata(base, 2 * k + 1, 2 * k + 2, 1);
        }
    };
    // The unbroken scan.
    ASSERT_EQ(proc::run(scan("whole"), sim.env(), 20, [&](pid_t) { acquire("whole", 6); }, dir.path()).exitCode, 0);
    const auto unbroken = delaysent(0);
    ASSERT_EQ(unbroken.size(), 7u) << "0 ns at start-up, then six steps";

    // Stopped in the wait of step 2 (the acquisition stopped after step 1).
    proc::run(scan("run"), sim.env(), 20,
              [&](pid_t pid) {
                  acquire("run", 2);
                  proc::waitforfile(dir.file("run.5.txt"));
                  std::this_thread::sleep_for(std::chrono::milliseconds(300));
                  kill(pid, SIGINT);
              },
              dir.path());
    const std::string record = proc::slurp(dir.file("run.scan.tsv"));
    const size_t at = record.find("\n# finish\t");
    ASSERT_NE(at, std::string::npos) << record;
    const std::string command = record.substr(at + 10, record.find('\n', at + 1) - at - 10);
    EXPECT_EQ(command, "Pulsewalk -f=run-2 -d=1.95 -s=0.35 -n=2 -k=4");
    EXPECT_LT(at, record.find("\n# ended\tstopped")) << "the end stays the record's last line";

    // Run as it stands, in the same folder.
    const size_t before = sim.writes().size();
    const auto r = proc::run({"/bin/sh", "-c", "exec \"$0\" " + command.substr(command.find(' ') + 1), PULSEWALK_PATH},
                             sim.env(), 20, [&](pid_t) { acquire("run-2", 4); }, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const auto finished = delaysent(before);
    ASSERT_EQ(finished.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(finished.begin() + 1, finished.end()),
              std::vector<std::string>(unbroken.begin() + 3, unbroken.end()))
        << "steps 2-5 as the unbroken scan sets them";
    for (unsigned k = 0; k < 6; ++k) {
        const std::string file = k < 2 ? "run." + std::to_string(2 * k + 1) + ".txt"
                                       : "run-2." + std::to_string(2 * (k - 2) + 1) + ".txt";
        EXPECT_EQ(proc::slurp(dir.file(file)), proc::slurp(dir.file("whole." + std::to_string(2 * k + 1) + ".txt")))
            << "step " << k;
    }
    const std::string second = proc::slurp(dir.file("run-2.scan.tsv"));
    EXPECT_EQ(second.find("# finish"), std::string::npos) << "a scan that finished leaves no command";
}

// Under a file-size limit the record fills up: that is said once, the record
// keeps whole lines only, the scan goes on to its end, its end says the record
// is incomplete, and so does its exit status.
TEST_F(Pulsewalk, AScanRecordThatCannotBeWrittenIsSaidAndTheScanGoesOn)
{
    touchdata("run", 10, 410, 10);
    const auto r = proc::run({"/bin/sh", "-c", "ulimit -f 2; exec \"$0\" -f=run -k=41 2>stderr.txt", PULSEWALK_PATH},
                             sim.env(), 30, [](pid_t) {}, dir.path());
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 21), "40 delay=4.00\nClosed\n");
    EXPECT_TRUE(std::filesystem::exists(dir.file("run.401.txt"))) << "every step's delay file";
    const std::string record = proc::slurp(dir.file("run.scan.tsv"));
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.back(), '\n') << "whole lines only";
    EXPECT_EQ(record.find("# ended"), std::string::npos);
    EXPECT_EQ(proc::slurp(dir.file("stderr.txt")),
              "Pulsewalk: cannot write the scan record run.scan.tsv: File too large; the scan goes on without it\n"
              "Pulsewalk: the scan record is incomplete: run.scan.tsv: File too large\n");
}

// On a terminal, a progress line on stderr, rewritten in place.
TEST_F(Pulsewalk, AProgressLineOnATerminal)
{
    touchdata("run", 10, 10, 10);
    // Runs a 3-step scan on a terminal of the given width (0: one that tells
    // none), Ctrl-C in its second step's wait; what the terminal received.
    auto onterminal = [&](unsigned short width, bool& stopped) {
        for (const char* file : {"run.1.txt", "run.11.txt", "run.scan.tsv"})
            std::filesystem::remove(dir.file(file));
        int master = -1;
        const std::vector<std::string> env = sim.env();
        winsize size{};
        size.ws_row = 24;
        size.ws_col = width;
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, width ? &size : nullptr);
        if (pid == 0) {
            if (::chdir(dir.path().c_str()) != 0)
                ::_exit(126);
            for (const auto& e : env)
                ::putenv(const_cast<char*>(e.c_str()));
            ::execl(PULSEWALK_PATH, PULSEWALK_PATH, "-f=run", "-k=3", nullptr);
            ::_exit(127);
        }
        std::string screen;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::optional<std::chrono::steady_clock::time_point> secondStep;
        stopped = false;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buf[512];
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0)
                    break; // the program ended and the terminal with it
                screen.append(buf, static_cast<size_t>(n));
            }
            // A second into the second step's wait, whatever the line shows of it.
            if (!secondStep && std::filesystem::exists(dir.file("run.11.txt")))
                secondStep = std::chrono::steady_clock::now();
            if (!stopped && secondStep && std::chrono::steady_clock::now() - *secondStep > std::chrono::milliseconds(1300)) {
                ::kill(pid, SIGINT);
                stopped = true;
            }
        }
        if (!stopped)
            ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(master);
        return screen;
    };
    bool stopped = false;
    const std::string screen = onterminal(0, stopped);
    EXPECT_NE(screen.find("\rstep 2/3  delay 0.10 ns  waiting for run.20.prn 0 s  left ~0:00:0"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("  elapsed 0:00:0"), std::string::npos) << screen;
    EXPECT_NE(screen.find("1 delay=0.10"), std::string::npos) << "the scan's own lines too";
    EXPECT_TRUE(stopped) << screen;

    // On a terminal of 80 or 40 columns every redraw fits with room for the
    // "^C" a terminal echoes (a wider line would wrap and leave a copy of
    // itself behind), and the wait and its time show whole.
    for (unsigned short width : {80, 40}) {
        const std::string narrow = onterminal(width, stopped);
        EXPECT_TRUE(stopped) << narrow;
        int redraws = 0;
        bool waitShown = false;
        for (size_t at = narrow.find('\r'); at != std::string::npos; at = narrow.find('\r', at + 1)) {
            const size_t end = narrow.find("\033[K", at);
            const std::string line = end == std::string::npos ? "" : narrow.substr(at + 1, end - at - 1);
            if (line.empty() || line.find("/3") == std::string::npos)
                continue;
            ++redraws;
            EXPECT_LE(line.size(), width - 3u) << line;
            waitShown = waitShown || line.find("run.20.prn 1 s") != std::string::npos;
        }
        EXPECT_GT(redraws, 2) << width;
        EXPECT_TRUE(waitShown) << width << ": " << narrow;
    }
}

// Instruments that misbehave as real ones and networks do: only an answer
// that says "no error" confirms a delay, and no wait outlasts the time-out or
// a signal.
TEST(PulsewalkMisbehavingInstrument, NoConfirmationIsAnInstrumentErrorAndLeavesNoDelayFile)
{
    using Reads = MisbehavingDevice::Reads;
    struct Case {
        Reads how;
        std::string said; // in the output
    };
    const Case cases[] = {
        {Reads::EmptyMessage, "Fatal Error: the pulse generator's error queue cannot be read: an empty answer to "
                              "SYSTem:ERRor?\nResource: TCPIP0::127.0.0.1::inst0::INSTR\n"},
        {Reads::ZeroBytesNoEnd, "VISA Exception: Error = BFFF0015 (Timeout expired before operation completed.)\n"},
    };
    for (const Case& c : cases) {
        MisbehavingDevice device(c.how);
        TempDir dir;
        dir.write("run.10.prn", "");
        const auto r = proc::run({PULSEWALK_PATH, "-f=run", "-k=1"},
                                 {"VISA_VXI11_PORT=" + std::to_string(device.port()), "PULSEWALK_ADDRESS=127.0.0.1"}, 20,
                                 [](pid_t) {}, dir.path());
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        EXPECT_FALSE(std::filesystem::exists(dir.file("run.1.txt"))) << "no delay file names a delay never confirmed";
        EXPECT_LT(r.seconds, 3.0) << "the read ends at the session's time-out";
        for (const std::string& w : device.writes())
            EXPECT_EQ(w.find("SOURce"), std::string::npos) << "no delay is set on an instrument that never confirms";
    }
}

TEST(PulsewalkMisbehavingInstrument, SignalsEndAWaitOnTheInstrumentWithinASecond)
{
    struct Case {
        int signo;
        double within; // seconds after the signal
    };
    for (const Case c : {Case{SIGINT, 1.0}, Case{SIGTERM, 0.5}, Case{SIGHUP, 0.5}}) {
        MisbehavingDevice device(MisbehavingDevice::Reads::Silent);
        TempDir dir;
        std::chrono::steady_clock::time_point signalled;
        const auto r = proc::run({PULSEWALK_PATH, "-f=run"},
                                 {"VISA_VXI11_PORT=" + std::to_string(device.port()), "PULSEWALK_ADDRESS=127.0.0.1"}, 20,
                                 [&](pid_t pid) {
                                     proc::waitforfile(dir.file("run.1.txt"));
                                     std::this_thread::sleep_for(std::chrono::milliseconds(300)); // reading the queue
                                     signalled = std::chrono::steady_clock::now();
                                     kill(pid, c.signo);
                                 },
                                 dir.path());
        const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        EXPECT_LT(after, c.within) << strsignal(c.signo) << ": the read's time-out is 2 s";
        EXPECT_EQ(r.exitCode, c.signo == SIGINT ? 0 : -1) << strsignal(c.signo) << r.out;
        EXPECT_FALSE(std::filesystem::exists(dir.file("run.1.txt"))) << strsignal(c.signo);
        EXPECT_GE(device.reads(), 1) << "the signal came while the instrument was asked";
    }
}

// A signal while the instrument's link is being made (an instrument that
// takes the connection and never answers it, as one hung or a silent name
// server holds the open) ends the open at once, not at its time-out.
TEST(PulsewalkMisbehavingInstrument, ASignalEndsTheOpenAtOnce)
{
    uint16_t port = 0;
    const int silent = listenonloopback(port);
    ASSERT_GE(silent, 0);
    TempDir dir;
    std::chrono::steady_clock::time_point signalled;
    const auto r = proc::run({PULSEWALK_PATH, "-f=run"},
                             {"VISA_VXI11_PORT=" + std::to_string(port), "PULSEWALK_ADDRESS=127.0.0.1"}, 20,
                             [&](pid_t pid) {
                                 std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the open waits
                                 signalled = std::chrono::steady_clock::now();
                                 kill(pid, SIGTERM);
                             },
                             dir.path());
    const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    EXPECT_LT(after, 0.5) << "the open's time-out is 2 s";
    EXPECT_EQ(r.exitCode, -1) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("run.1.txt")));
    ::close(silent);
}

TEST_F(Pulsewalk, ErrorsAnEarlierSessionLeftAreClearedAndNamedNotBlamedOnTheScan)
{
    // An earlier session set a delay out of range on both channels and never read the queue.
    {
        SimulatedPulser& instrument = sim;
        setenv("VISA_VXI11_PORT", std::to_string(instrument.port()).c_str(), 1);
        ViSession rm = VI_NULL, vi = VI_NULL;
        ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
        ASSERT_EQ(viOpen(rm, "TCPIP0::127.0.0.1::inst0::INSTR", 0, 0, &vi), VI_SUCCESS);
        for (const char* command : {"SOURce2:PULSe:DELay 5000S", "SOURce1:PULSe:DELay 5000S"}) {
            ViUInt32 n = 0;
            viWrite(vi, reinterpret_cast<ViConstBuf>(command), static_cast<ViUInt32>(std::strlen(command)), &n);
        }
        viClose(rm);
        unsetenv("VISA_VXI11_PORT");
    }
    touchdata("run", 10, 20, 10);
    const auto r = walk({"-f=run", "-d=0", "-s=1", "-k=2"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "0 delay=0.00\n1 delay=1.00\nClosed\n");
    const std::string record = proc::slurp(dir.file("run.scan.tsv"));
    EXPECT_NE(record.find("# instrument\terrors left by an earlier session, cleared: -222,\"Data out of range\"; "
                          "-222,\"Data out of range\"\n"),
              std::string::npos)
        << record;
    EXPECT_NE(record.find("\n# ended\tfinished\t"), std::string::npos) << record;
}
