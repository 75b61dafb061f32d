#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "fakevisa.h"
#include "nivisa.h"
#include "pulselink.h"
#include "scan.h"
#include "scanoptions.h"
#include "tempdir.h"

namespace {

using Calls = std::vector<std::string>;
const std::string kRsrc = "TCPIP0::10.1.2.3::inst0::INSTR";

class PulseLink : public ::testing::Test {
protected:
    void SetUp() override { fakevisa::reset(); }
};

std::string capture(const std::function<void(FILE*)>& body)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    body(out);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

} // namespace

TEST_F(PulseLink, SetDelayWritesChannelTwoThenOne)
{
    struct Case {
        double ns;
        const char* number;
    };
    const Case cases[] = {{0, "0.000000"}, {12.5, "12.500000"}, {-3, "-3.000000"}, {0.0049, "0.004900"}, {1e7, "10000000.000000"}};
    NI::CNiVisaResourceManager rm;
    NI::CNiVisaSession pulser(rm, kRsrc);
    for (const auto& c : cases) {
        fakevisa::calls.clear();
        EXPECT_TRUE(SetDelay(pulser, c.ns));
        EXPECT_EQ(fakevisa::calls, (Calls{std::string("viWrite 2 SOURce2:PULSe:DELay ") + c.number + "ns",
                                          std::string("viWrite 2 SOURce1:PULSe:DELay ") + c.number + "ns"}));
    }
}

TEST_F(PulseLink, StatusRule)
{
    NI::CNiVisaResourceManager rm;
    NI::CNiVisaSession pulser(rm, kRsrc);
    fakevisa::writeStatus = {0x3FFF0006, 0}; // a warning on channel 2 goes unnoticed
    EXPECT_TRUE(SetDelay(pulser, 1));
    fakevisa::writeStatus = {0, 0x3FFF0006};
    EXPECT_FALSE(SetDelay(pulser, 1));
    fakevisa::calls.clear();
    fakevisa::writeStatus = {VI_ERROR_TMO};
    try {
        SetDelay(pulser, 1);
        ADD_FAILURE() << "no exception";
    } catch (NI::CNiVisaException* e) {
        EXPECT_STREQ(e->GetErrorMessage(), "VISA Exception: Error = BFFF0015 (Timeout expired before operation completed.)");
        EXPECT_EQ(e->GetError(), VI_ERROR_TMO);
        e->Delete();
    }
    EXPECT_EQ(fakevisa::calls.size(), 1u) << "channel 1 is not touched";
}

TEST_F(PulseLink, UnknownStatusMessage)
{
    NI::CNiVisaException e(-1);
    EXPECT_STREQ(e.GetErrorMessage(), "VISA Exception: Error = FFFFFFFF (Unknown Error)");
}

TEST_F(PulseLink, CloseInOrderClosesOnlyTheManagerAndReleaseFindsNothing)
{
    {
        NI::CNiVisaResourceManager rm;
        NI::CNiVisaSession pulser(rm, kRsrc);
        rm.Close();
    }
    EXPECT_EQ(fakevisa::calls, (Calls{"viOpenDefaultRM", "viOpen 1 " + kRsrc + " 0 0", "viClose 1"}));
}

TEST_F(PulseLink, ReleaseAfterAnErrorClosesInstrumentThenManager)
{
    {
        NI::CNiVisaResourceManager rm;
        NI::CNiVisaSession pulser(rm, kRsrc);
    }
    EXPECT_EQ(fakevisa::calls, (Calls{"viOpenDefaultRM", "viOpen 1 " + kRsrc + " 0 0", "viClose 2", "viClose 1"}));
    fakevisa::calls.clear();
    fakevisa::openStatus = VI_ERROR_TMO;
    try {
        NI::CNiVisaResourceManager rm;
        NI::CNiVisaSession pulser(rm, kRsrc);
        ADD_FAILURE() << "no exception";
    } catch (NI::CNiVisaException* e) {
        e->Delete();
    }
    EXPECT_EQ(fakevisa::calls, (Calls{"viOpenDefaultRM", "viOpen 1 " + kRsrc + " 0 0", "viClose 1"}));
}

TEST_F(PulseLink, ScanOutcomes)
{
    TempDir dir;
    ScanOptions o;
    o.runBase = dir.file("run");
    o.hasRunBase = true;
    ScanSignals signals;
    signals.stop = true;
    struct Case {
        std::deque<ViStatus> writes; // the query after each pair of delays is a write too
        std::deque<std::string> answers;
        ViStatus close;
        std::string out;
        int code;
        bool delayFileKept; // a scan that ended before its first step's delay file gives the run base back
    };
    const std::string fatal = "Fatal Error: " + kRsrc + " initialization failed\n";
    const std::string ok = "0,\"No error\"\n", resource = "Resource: " + kRsrc + "\n";
    // Before anything is set, the error queue is read, cleared with *CLS and read again: three writes, two reads.
    const Case cases[] = {
        {{0, 0, 0, 0, 1}, {}, 0, fatal + "Closed\n", 1, false},                                   // positive status at the 0 ns setting
        {{0, 0, 0, 0, 0, 0, 0, 0x3FFF0006}, {}, 0, "0 delay=0.00\n" + fatal + "Closed\n", 1, false}, // at the first step
        {{}, {}, VI_ERROR_TMO, "0 delay=0.00\nVISA Exception: Error = BFFF0015 (Timeout expired before operation completed.)\n" + resource, 1, true},
        {{}, {}, 0, "0 delay=0.00\nClosed\n", 0, true},                                 // stopped before the scan began
        // An error an earlier session left is cleared, not blamed on this scan.
        {{}, {"-222,\"Data out of range\"\n", "-222,\"Data out of range\"\n", ok}, 0, "0 delay=0.00\nClosed\n", 0, true},
        // The instrument refused a delay: the step's delay file is not written.
        {{}, {ok, ok, "+0,\"No error\"\n", "-222,\"Data out of range\"\n"}, 0,
         "0 delay=0.00\nFatal Error: step 0: the pulse generator refused the delay 0.00 ns: -222,\"Data out of range\"\n" +
             resource + "Choose a start delay (-d=) within the range that the pulse generator's manual gives.\nClosed\n", 1, false},
        // Both channels refused: both errors are read and named.
        {{}, {ok, ok, ok, "-222,\"Data out of range\"\n", "-104,\"Data type error\"\n", ok}, 0,
         "0 delay=0.00\nFatal Error: step 0: the pulse generator refused the delay 0.00 ns: -222,\"Data out of range\"; "
         "-104,\"Data type error\"\n" + resource + "Choose a start delay (-d=) within the range that the pulse generator's "
         "manual gives.\nClosed\n", 1, false},
        {{}, {ok, ok, "-113,\"Undefined header\"\n"}, 0,
         "Fatal Error: the pulse generator refused the delay 0.00 ns at start-up: -113,\"Undefined header\"\n" + resource +
             "Every scan first sets 0 ns on both channels: set the pulse generator up so that it takes a delay of 0 ns (its "
             "manual tells how).\nClosed\n", 1, false},
        // Only an answer that says "no error" confirms: an empty one, or one that is no error entry, does not.
        {{}, {ok, ok, ok, "\n"}, 0,
         "0 delay=0.00\nFatal Error: the delay 0.00 ns at step 0 is not confirmed: the pulse generator gave an empty answer "
         "to SYSTem:ERRor?\n" + resource + "Check that the address is the pulse generator's and that it answers "
         "SYSTem:ERRor? as an SCPI instrument does.\nClosed\n", 1, false},
        {{}, {ok, ok, "OK\n"}, 0,
         "Fatal Error: the delay 0.00 ns at start-up is not confirmed: the pulse generator gave an answer to SYSTem:ERRor? "
         "that is no error entry: OK\n" + resource + "Check that the address is the pulse generator's and that it answers "
         "SYSTem:ERRor? as an SCPI instrument does.\nClosed\n", 1, false},
        {{}, {"\n"}, 0,
         "Fatal Error: the pulse generator's error queue cannot be read: an empty answer to SYSTem:ERRor?\n" + resource +
             "Closed\n", 1, false},
    };
    for (const auto& c : cases) {
        fakevisa::reset();
        fakevisa::writeStatus = c.writes;
        fakevisa::answers = c.answers;
        fakevisa::closeStatus = c.close;
        int code = -1;
        // Each case is a scan of its own: the run base must not hold the last one.
        std::filesystem::remove(dir.file("run.1.txt"));
        std::filesystem::remove(dir.file("run.scan.tsv"));
        EXPECT_EQ(capture([&](FILE* out) { code = runscan(o, kRsrc, signals, out); }), c.out);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(std::filesystem::exists(dir.file("run.1.txt")), c.delayFileKept) << c.out;
    }
}
