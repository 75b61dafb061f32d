// Pulsewalk as a user runs it, against the simulated pulse generator.
#include <gtest/gtest.h>

#include <filesystem>

#include "process.h"
#include "simulator.h"
#include "tempdir.h"

namespace {

const std::string kUsage = "USE Pulsewalk [option]\noption:\n\t-d=<delay>\tset delay in ns resolution 0.01\n"
                           "\t-s=<step>\tdelay step in ns\n\t-n=<num>\tnumero file per step\n"
                           "\t-f=<file>\tfile name <file>.<num>.prn\n";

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
    touchdata("", 10, 2600, 10);
    const Case cases[] = {
        {{}, kUsage, 1, "", ""},
        {{"-x"}, kUsage + kUsage, 1, "", ""},
        {{"-", "-f=run", "-d"}, kUsage + kUsage, 0, "0 delay=0.00\n", "run.1.txt"}, // too short to hold a value
        {{"-D=5", "-f=run"}, kUsage, 0, "0 delay=0.00\n1 delay=0.10\n", "run.1.txt"},
        {{"-d=abc", "-f=run", "-s=1"}, "", 0, "0 delay=0.00\n1 delay=1.00\n", "run.1.txt"},
        {{"-f=", "-d=7.125", "-s=2000"}, "", 0, "0 delay=7.12\n1 delay=2007.12\n", ".11.txt"},
    };
    for (const auto& c : cases) {
        const auto r = walk(c.args, 60);
        const std::string where = testing::PrintToString(c.args);
        EXPECT_EQ(r.exitCode, c.code) << where << r.out;
        EXPECT_EQ(r.out.substr(0, c.usagePrinted.size()), c.usagePrinted) << where;
        EXPECT_EQ(r.out.substr(c.usagePrinted.size(), c.firstStep.size()), c.firstStep) << where;
        if (!c.delayFile.empty()) {
            EXPECT_TRUE(std::filesystem::exists(dir.file(c.delayFile))) << where;
        }
    }
}

TEST_F(Pulsewalk, DelaysThatAreNoFiniteNumberAreRefusedBeforeTheInstrument)
{
    for (const auto& [arg, text] : {std::pair{"-d=nan", "-d="}, {"-d=inf", "-d="}, {"-s=-INF", "-s="}, {"-s=nan(1)", "-s="}}) {
        const auto r = walk({"-f=run", arg});
        EXPECT_EQ(r.exitCode, 1) << arg;
        EXPECT_EQ(r.out, std::string("Fatal Error: ") + text + " needs a finite number of ns\n") << arg;
    }
    EXPECT_TRUE(sim.writes().empty()) << "the instrument was not touched";
    EXPECT_FALSE(std::filesystem::exists(dir.file("run.1.txt")));
}

TEST_F(Pulsewalk, ZeroFilesPerStepRewritesDelayFileOneForEveryStep)
{
    dir.write("run.0.prn", "");
    const auto r = walk({"-f=run", "-n=0"}, 60);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("259 delay=25.90\nClosed\n"), std::string::npos);
    EXPECT_EQ(proc::slurp(dir.file("run.1.txt")), "25.90 ns\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("run.11.txt")));
}

TEST_F(Pulsewalk, NegativeFilesPerStepNumbersFilesAsUnsigned)
{
    dir.write("run.4294967295.prn", "");
    // Step 1 writes delay file 0 and waits for data file 4294967294, which never comes.
    const auto r = proc::run({PULSEWALK_PATH, "-f=run", "-n=-1", "-d=1"}, sim.env(), 20,
                             [&](pid_t pid) {
                                 proc::waitforfile(dir.file("run.0.txt"));
                                 kill(pid, SIGINT);
                             },
                             dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "0 delay=1.00\n1 delay=1.10\nClosed\n");
    EXPECT_EQ(proc::slurp(dir.file("run.1.txt")), "1.00 ns\r\n");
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
    EXPECT_EQ(sim.writes(), (std::vector<std::string>{cmd(2, "0.000000"), cmd(1, "0.000000"), cmd(2, "12.500000"),
                                                      cmd(1, "12.500000"), cmd(2, "-3.000000"), cmd(1, "-3.000000"),
                                                      cmd(2, "-18.500000"), cmd(1, "-18.500000")}));
    EXPECT_EQ(proc::slurp(dir.file("run.11.txt")), "-3.00 ns\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("run.31.txt")));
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
    EXPECT_EQ(sim.writes().size(), 2u + 2 * 260);
}

TEST_F(Pulsewalk, UnwritableDelayFileEndsTheScan)
{
    const auto r = walk({"-f=missing/run"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "0 delay=0.00\nFatal Error: cannot write missing/run.1.txt\nClosed\n");
}

TEST(PulsewalkFaults, InstrumentFaultsEndTheScanWithTheirVisaText)
{
    struct Case {
        std::vector<std::string> faults;
        std::string message;
    };
    const std::string nfound = "VISA Exception: Error = BFFF0011 (Insufficient location information or the requested "
                               "device or resource is not present in the system.)";
    const Case cases[] = {
        {{"--refuse-link"}, nfound},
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
        EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), c.message.size())), c.message) << c.faults[0] << r.out;
        EXPECT_EQ(r.out.find("Closed"), std::string::npos) << c.faults[0];
    }
    // No instrument at all.
    const auto r = proc::run({PULSEWALK_PATH, "-f=run"}, {"VISA_VXI11_PORT=1", "PULSEWALK_ADDRESS=127.0.0.1"}, 10);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, nfound);
}
