// The library as a programmer in another lab meets it, from its manual pages:
// nothing false is reported as success, no buffer is overrun, threads that
// share a session get their own answers, and every open can be ended.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "interrupt.h"
#include "loopback.h"
#include "netconnect.h"
#include "simulator.h"
#include "visa.h"
#include "visafixture.h"

namespace {

// A format and the status it is refused with.
struct Refused {
    const char* format;
    ViStatus refused;
};

long msSince(std::chrono::steady_clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

} // namespace

// Every read format either bounds what it stores or is refused before
// anything is read: the answer then still waits, whole, for the next read.
TEST_F(Visa, ReadFormatsThatCouldOverrunABufferAreRefused)
{
    SimulatedPulser sim;
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_NO_FATAL_FAILURE(open(sim, rm, vi));
    const Refused cases[] = {
        {"%0s", VI_ERROR_INV_FMT},    {"%00s", VI_ERROR_INV_FMT},      {"%1$s", VI_ERROR_NSUP_FMT},
        {"%0[^,]", VI_ERROR_INV_FMT}, {"%1$[^,]", VI_ERROR_NSUP_FMT}, {"%ms", VI_ERROR_NSUP_FMT},
        {"%s", VI_ERROR_INV_FMT},     {"%3d%k", VI_ERROR_INV_FMT},     {"%y", VI_ERROR_NSUP_FMT},
    };
    for (const auto& c : cases) {
        char small[4] = {};
        ASSERT_EQ(write(vi, "*IDN?"), VI_SUCCESS);
        EXPECT_EQ(viScanf(vi, c.format, small), c.refused) << c.format;
        EXPECT_EQ(viQueryf(vi, "*IDN?", c.format, small), c.refused) << c.format;
        ViStatus st = VI_NULL;
        EXPECT_EQ(read(vi, st), "Tallyfold,SimPulseGen,0,1.0\n") << c.format << ": the answer is left whole";
    }
    char small[4] = {};
    EXPECT_EQ(viQueryf(vi, "*IDN?", "%3[^,]", small), VI_SUCCESS);
    EXPECT_STREQ(small, "Tal");
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

// A formatted read that fills fewer values than its format asks for says so;
// the values it did fill are there.
TEST_F(Visa, AFormattedReadThatFillsLessThanAskedFails)
{
    SimulatedPulser sim;
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_NO_FATAL_FAILURE(open(sim, rm, vi));
    int first = -7, second = -7;
    EXPECT_EQ(viQueryf(vi, "*IDN?", "%d", &first), VI_ERROR_INV_FMT) << "no number in the identity";
    EXPECT_EQ(first, -7);
    EXPECT_EQ(viQueryf(vi, "*OPC?", "%d,%d", &first, &second), VI_ERROR_INV_FMT) << "one number of two";
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, -7);
    int code = -7, length = -1;
    EXPECT_EQ(viQueryf(vi, "SYST:ERR?", "%d,%n", &code, &length), VI_SUCCESS) << "%n stores no value of the answer";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

// A write format is taken the same way by viPrintf and viQueryf: what the
// library cannot send as printf makes it is refused, and nothing is sent.
TEST_F(Visa, WriteFormatsAreCheckedAlikeAndRefusedBeforeAnythingIsSent)
{
    SimulatedPulser sim;
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_NO_FATAL_FAILURE(open(sim, rm, vi));
    const Refused cases[] = {
        {"*IDN?%y", VI_ERROR_NSUP_FMT}, {"*IDN?%b", VI_ERROR_NSUP_FMT},  {"*IDN?%k", VI_ERROR_INV_FMT},
        {"*IDN?%1$d", VI_ERROR_NSUP_FMT}, {"*IDN?%n", VI_ERROR_NSUP_FMT}, {"*IDN?%,3d", VI_ERROR_NSUP_FMT},
        {"*IDN?%", VI_ERROR_INV_FMT},
    };
    int value = 5;
    char answer[64] = {};
    for (const auto& c : cases) {
        EXPECT_EQ(viPrintf(vi, c.format, &value), c.refused) << c.format;
        EXPECT_EQ(viQueryf(vi, c.format, "%63s", &value, answer), c.refused) << c.format;
    }
    EXPECT_TRUE(sim.writes().empty()) << "nothing was sent";
    EXPECT_EQ(viPrintf(vi, "*CLS%%"), VI_SUCCESS) << "a literal percent sign is no conversion";
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

// Threads that share a session each get the answer to their own query.
TEST_F(Visa, ThreadsQueryingOneSessionEachGetTheirOwnAnswer)
{
    SimulatedPulser sim;
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_NO_FATAL_FAILURE(open(sim, rm, vi));
    struct Query {
        const char* ask;
        const char* answer;
    };
    const Query queries[] = {{"*IDN?", "Tallyfold,SimPulseGen,0,1.0"},
                             {"SYST:VERS?", "1999.0"},
                             {"*OPC?", "1"},
                             {"SYST:ERR?", "0,\"No error\""}};
    std::atomic<int> wrong{0}, failed{0};
    std::vector<std::thread> threads;
    for (const Query& q : queries)
        threads.emplace_back([&, q] {
            for (int i = 0; i < 200; ++i) {
                char answer[64] = {};
                const ViStatus st = viQueryf(vi, "%s", "%63[^\n]", q.ask, answer);
                if (st < VI_SUCCESS)
                    ++failed;
                else if (std::strcmp(answer, q.answer) != 0)
                    ++wrong;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0) << "answers that belonged to another thread's query";
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

// A device that sends more than a read asked for (some do): what did not fit
// is the next read's, and an answer far larger than one reply usually holds
// is read whole, the link staying in order.
TEST_F(Visa, ADeviceThatIgnoresTheReadSizeLosesNothing)
{
    SimulatedPulser sim({"--ignore-read-size"});
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_NO_FATAL_FAILURE(open(sim, rm, vi));
    ASSERT_EQ(write(vi, "*IDN?"), VI_SUCCESS);
    ViStatus st = VI_NULL;
    std::string answer = read(vi, st, 4);
    EXPECT_EQ(st, VI_SUCCESS_MAX_CNT);
    answer += read(vi, st, 10);
    EXPECT_EQ(st, VI_SUCCESS_MAX_CNT);
    answer += read(vi, st);
    EXPECT_EQ(st, VI_SUCCESS);
    EXPECT_EQ(answer, "Tallyfold,SimPulseGen,0,1.0\n");

    std::string many;
    for (int i = 0; i < 4000; ++i)
        many += i ? ";*IDN?" : "*IDN?";
    const std::string one = "Tallyfold,SimPulseGen,0,1.0";
    ASSERT_EQ(write(vi, many), VI_SUCCESS);
    std::vector<unsigned char> large(200000);
    ViUInt32 got = 0;
    EXPECT_EQ(viRead(vi, large.data(), static_cast<ViUInt32>(large.size()), &got), VI_SUCCESS);
    ASSERT_EQ(got, 4000 * (one.size() + 1));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(large.data()), one.size() + 1), one + ";");
    EXPECT_EQ(large[got - 1], '\n');
    ASSERT_EQ(write(vi, "*OPC?"), VI_SUCCESS);
    EXPECT_EQ(read(vi, st), "1\n") << "the link is in order after " << got << " bytes";
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

// VI_ATTR_SEND_END_EN off: a write does not end the message, so the
// instrument runs nothing until a write with END completes it.
TEST_F(Visa, AWriteWithoutEndLeavesTheMessageOpen)
{
    SimulatedPulser sim;
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_NO_FATAL_FAILURE(open(sim, rm, vi));
    ViBoolean end = VI_FALSE;
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_SEND_END_EN, &end), VI_SUCCESS);
    EXPECT_EQ(end, VI_TRUE);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_FALSE), VI_SUCCESS);
    ASSERT_EQ(write(vi, "*ID"), VI_SUCCESS);
    ViUInt16 stb = 0;
    ASSERT_EQ(viReadSTB(vi, &stb), VI_SUCCESS);
    EXPECT_EQ(stb & 0x10, 0) << "half a query runs nothing";
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_TRUE), VI_SUCCESS);
    ASSERT_EQ(write(vi, "N?"), VI_SUCCESS);
    ViStatus st = VI_NULL;
    EXPECT_EQ(read(vi, st), "Tallyfold,SimPulseGen,0,1.0\n");
    EXPECT_EQ(viSetAttribute(vi, VI_ATTR_SEND_END_EN, 2), VI_ERROR_NSUP_ATTR_STATE);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

// A name server that never answers holds a lookup no longer than its
// deadline, and an interrupt ends it at once; a literal address needs none.
TEST(VisaNames, ALookupEndsAtItsDeadlineOrItsInterrupt)
{
    static std::atomic<int> asked{0};
    const AddressLookup silent = [](const char*, const char*, const addrinfo*, addrinfo**) {
        ++asked;
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return EAI_AGAIN;
    };
    auto start = std::chrono::steady_clock::now();
    bool interrupted = true;
    EXPECT_TRUE(resolve("instrument.lab", Deadline(300), nullptr, &interrupted, silent).empty());
    EXPECT_FALSE(interrupted);
    EXPECT_LT(msSince(start), 1500);
    EXPECT_GE(msSince(start), 300);

    Interrupt interrupt;
    start = std::chrono::steady_clock::now();
    std::thread raise([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        interrupt.Raise();
    });
    EXPECT_TRUE(resolve("instrument.lab", Deadline(5000), &interrupt, &interrupted, silent).empty());
    raise.join();
    EXPECT_TRUE(interrupted);
    EXPECT_LT(msSince(start), 1500);

    const int before = asked.load();
    const std::vector<NetAddress> literal = resolve("127.0.0.1", Deadline(300), nullptr, &interrupted, silent);
    ASSERT_EQ(literal.size(), 1u);
    EXPECT_EQ(literal[0].storage.ss_family, AF_INET);
    EXPECT_EQ(asked.load(), before) << "no lookup for a literal address";
}

// viTerminate on the resource manager ends an open under way through it: here
// an instrument that takes the connection and never answers it.
TEST_F(Visa, AnOpenIsEndedByItsResourceManagersTerminate)
{
    uint16_t port = 0;
    const int silent = listenonloopback(port);
    ASSERT_GE(silent, 0);
    setenv("VISA_VXI11_PORT", std::to_string(port).c_str(), 1);
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    const auto start = std::chrono::steady_clock::now();
    std::thread terminate([rm] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        viTerminate(rm, 0, VI_NULL);
    });
    EXPECT_EQ(viOpen(rm, kResource, VI_NO_LOCK, 0, &vi), VI_ERROR_ABORT);
    terminate.join();
    EXPECT_LT(msSince(start), 1000) << "the open's own time-out is 2 s";
    EXPECT_EQ(vi, static_cast<ViSession>(VI_NULL));
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
    ::close(silent);
}

// NULL where a buffer belongs is refused, not written through.
TEST_F(Visa, NullBuffersAreRefused)
{
    SimulatedPulser sim;
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_NO_FATAL_FAILURE(open(sim, rm, vi));
    ViUInt32 count = 0;
    EXPECT_EQ(viStatusDesc(VI_NULL, VI_ERROR_TMO, nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(viWrite(vi, nullptr, 0, &count), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(viRead(vi, nullptr, 10, &count), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(viFindNext(rm, nullptr), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

// Resource names taken apart as VISA does, and the resources the user names
// found by VISA's expressions, walked and closed.
TEST_F(Visa, NamesAreTakenApartAndConfiguredResourcesFound)
{
    ViSession rm = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ViUInt16 type = 0, board = 0;
    ViChar cls[VI_FIND_BUFLEN], full[VI_FIND_BUFLEN], alias[VI_FIND_BUFLEN] = "x";
    struct Case {
        const char* name;
        ViUInt16 board;
        const char* cls;
        const char* full;
    };
    const Case cases[] = {
        {"TCPIP::10.0.0.5::INSTR", 0, "INSTR", "TCPIP0::10.0.0.5::inst0::INSTR"},
        {"tcpip3::scope.lab", 3, "INSTR", "TCPIP3::scope.lab::inst0::INSTR"},
        {"TCPIP0::[fe80::1]::gpib0,5::INSTR", 0, "INSTR", "TCPIP0::[fe80::1]::gpib0,5::INSTR"},
        {"TCPIP0::10.0.0.5::5025::SOCKET", 0, "SOCKET", "TCPIP0::10.0.0.5::5025::SOCKET"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(viParseRsrcEx(rm, c.name, &type, &board, cls, full, alias), VI_SUCCESS) << c.name;
        EXPECT_EQ(type, VI_INTF_TCPIP);
        EXPECT_EQ(board, c.board) << c.name;
        EXPECT_STREQ(cls, c.cls) << c.name;
        EXPECT_STREQ(full, c.full) << c.name;
        EXPECT_STREQ(alias, "");
    }
    EXPECT_EQ(viParseRsrc(rm, "GPIB0::5::INSTR", &type, &board), VI_ERROR_INV_RSRC_NAME);
    EXPECT_EQ(viParseRsrc(rm + 1000, "TCPIP::h::INSTR", &type, &board), VI_ERROR_INV_SESSION);

    setenv("TALLYFOLD_VISA_RESOURCES", "TCPIP::10.0.0.5::INSTR; TCPIP0::10.0.0.6::5025::SOCKET\nnonsense tcpip1::b.lab",
           1);
    ViFindList list = VI_NULL;
    ViUInt32 found = 0;
    ViChar name[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(viFindRsrc(rm, "?*::INSTR", &list, &found, name), VI_SUCCESS);
    EXPECT_EQ(found, 2u);
    EXPECT_STREQ(name, "TCPIP0::10.0.0.5::inst0::INSTR");
    EXPECT_EQ(viFindNext(list, name), VI_SUCCESS);
    EXPECT_STREQ(name, "TCPIP1::b.lab::inst0::INSTR");
    EXPECT_EQ(viFindNext(list, name), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(viClose(list), VI_SUCCESS);
    EXPECT_EQ(viFindNext(list, name), VI_ERROR_INV_OBJECT);
    ASSERT_EQ(viFindRsrc(rm, "TCPIP[0-9]*::10.0.0.?::5025::SOCKET", &list, &found, name), VI_SUCCESS);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(viFindRsrc(rm, "GPIB?*", &list, &found, name), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(viFindRsrc(rm, "TCPIP(", &list, &found, name), VI_ERROR_INV_EXPR);
    unsetenv("TALLYFOLD_VISA_RESOURCES");
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}
