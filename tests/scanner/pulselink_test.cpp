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
    const Case cases[] = {
        {{0, 1}, {}, 0, fatal + "Closed\n", 1, false},                                   // positive status at the 0 ns setting
        {{0, 0, 0, 0, 0x3FFF0006}, {}, 0, "0 delay=0.00\n" + fatal + "Closed\n", 1, false}, // at the first step
        {{}, {}, VI_ERROR_TMO, "0 delay=0.00\nVISA Exception: Error = BFFF0015 (Timeout expired before operation completed.)\nResource: " + kRsrc + "\n", 1, true},
        {{}, {}, 0, "0 delay=0.00\nClosed\n", 0, true},                                 // stopped before the scan began
        // The instrument refused a delay: the step's delay file is not written.
        {{}, {"+0,\"No error\"\n", "-222,\"Data out of range\"\n"}, 0,
         "0 delay=0.00\nFatal Error: step 0: the pulse generator refused the delay 0.00 ns: -222,\"Data out of range\"\n"
         "Resource: " + kRsrc + "\nClosed\n", 1, false},
        {{}, {"-113,\"Undefined header\"\n"}, 0,
         "Fatal Error: the pulse generator refused the delay 0.00 ns at start-up: -113,\"Undefined header\"\nResource: " +
             kRsrc + "\nClosed\n", 1, false},
    };
    for (const auto& c : cases) {
        fakevisa::reset();
        fakevisa::writeStatus = c.writes;
        fakevisa::answers = c.answers;
        fakevisa::closeStatus = c.close;
        int code = -1;
        std::filesystem::remove(dir.file("run.1.txt")); // each case is a scan of its own
        EXPECT_EQ(capture([&](FILE* out) { code = runscan(o, kRsrc, signals, out); }), c.out);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(std::filesystem::exists(dir.file("run.1.txt")), c.delayFileKept) << c.out;
    }
}
