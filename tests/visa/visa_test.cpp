#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <string>

#include "netconnect.h"
#include "resourcename.h"
#include "simulator.h"
#include "visa.h"
#include "visafixture.h"

TEST(VisaStatusDesc, StandardTextsAndUnknownStatus)
{
    ViChar desc[256] = {};
    EXPECT_EQ(viStatusDesc(VI_NULL, VI_ERROR_TMO, desc), VI_SUCCESS);
    EXPECT_STREQ(desc, "Timeout expired before operation completed.");
    EXPECT_EQ(viStatusDesc(VI_NULL, VI_ERROR_CONN_LOST, desc), VI_SUCCESS);
    EXPECT_STREQ(desc, "The connection for the given session has been lost.");
    EXPECT_EQ(viStatusDesc(VI_NULL, -1, desc), VI_WARN_UNKNOWN_STATUS);
    EXPECT_EQ(viStatusDesc(VI_NULL, 0x3FFF0001, desc), VI_WARN_UNKNOWN_STATUS);
}

TEST(VisaResourceName, LanInstrumentForms)
{
    struct Case {
        const char* name;
        bool ok;
        const char* host;
        const char* device;
        int socketPort = 0;
    };
    const Case cases[] = {
        {"TCPIP0::192.168.0.10::inst0::INSTR", true, "192.168.0.10", "inst0"},
        {"tcpip::pulser.lab::instr", true, "pulser.lab", "inst0"},
        {"TCPIP3::10.0.0.1::gpib0,5::INSTR", true, "10.0.0.1", "gpib0,5"},
        {"TCPIP0::10.0.0.1::5025::SOCKET", true, "10.0.0.1", "inst0", 5025},
        {"tcpip::h::1::socket", true, "h", "inst0", 1},
        {"TCPIP0::h::SOCKET", false, "", ""},
        {"TCPIP0::h::0::SOCKET", false, "", ""},
        {"TCPIP0::h::70000::SOCKET", false, "", ""},
        {"TCPIP0::h::50x::SOCKET", false, "", ""},
        {"GPIB0::5::INSTR", false, "", ""},
        {"TCPIPx::h::INSTR", false, "", ""},
        {"TCPIP0::::INSTR", false, "", ""},
        {"TCPIP0::h::", false, "", ""},
        {"", false, "", ""},
        // Blanks around the whole name are dropped; within it they make no name.
        {"  TCPIP0::h::inst1::INSTR\t", true, "h", "inst1"},
        {"TCPIP0::h::inst0 ::INSTR", false, "", ""},
        {"TCPIP0:: h::INSTR", false, "", ""},
        {"   ", false, "", ""},
        // IPv6 addresses in brackets, their own "::" no separator.
        {"TCPIP0::[::1]::inst0::INSTR", true, "::1", "inst0"},
        {"TCPIP::[fe80::1%eth0]::INSTR", true, "fe80::1%eth0", "inst0"},
        {"TCPIP0::[2001:db8::7]::5025::SOCKET", true, "2001:db8::7", "inst0", 5025},
        {"TCPIP0::[::1::INSTR", false, "", ""},
        {"TCPIP0::[]::INSTR", false, "", ""},
        {"TCPIP0::[g::1]::INSTR", false, "", ""},
        {"TCPIP0::h::[::1]::INSTR", false, "", ""},
        {"TCPIP0::h::hislip0::INSTR", true, "h", "hislip0"},
        // The resource class left out, as VISA allows: an INSTR resource.
        {"TCPIP0::h::inst0", true, "h", "inst0"},
        {"TCPIP::h", true, "h", "inst0"},
        {"TCPIP1::10.0.0.1::gpib0,5", true, "10.0.0.1", "gpib0,5"},
        {"TCPIP0::h::inst0::5025", false, "", ""},
        {"TCPIP0", false, "", ""},
    };
    for (const auto& c : cases) {
        LanInstrument where;
        ASSERT_EQ(parseresourcename(c.name, where), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(where.host, c.host) << c.name;
            EXPECT_EQ(where.device, c.device) << c.name;
            EXPECT_EQ(where.socketPort, c.socketPort) << c.name;
        }
    }
}

TEST_F(Visa, WritesReachTheInstrumentByteExact)
{
    SimulatedPulser sim;
    use(sim);
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, kResource, 0, 0, &vi), VI_SUCCESS);
    const std::string big(3000, 'x'); // more than the instrument takes in one piece
    EXPECT_EQ(write(vi, "SOURce2:PULSe:DELay 0.000000ns"), VI_SUCCESS);
    EXPECT_EQ(write(vi, std::string("a\0b\r\n", 5)), VI_SUCCESS);
    ViUInt32 count = 0;
    EXPECT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>(big.data()), 3000, &count), VI_SUCCESS);
    EXPECT_EQ(count, 3000u);
    // Closing the manager closes the instrument session with it.
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
    EXPECT_EQ(write(vi, "late"), VI_ERROR_INV_SESSION);
    EXPECT_EQ(viClose(vi), VI_ERROR_INV_OBJECT);
    const auto writes = sim.writes();
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[0], "SOURce2:PULSe:DELay 0.000000ns");
    EXPECT_EQ(writes[1], std::string("a\0b\r\n", 5));
    EXPECT_EQ(writes[2] + writes[3] + writes[4], big);
}

// A device that takes large writes (1 MiB in one piece, it says): a write of
// 200,000 bytes goes in pieces that fit the call, and arrives whole.
TEST_F(Visa, ALargeWriteArrivesWholeWhereTheDeviceTakesMore)
{
    SimulatedPulser sim({"--max-recv-size", "1048576"});
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_NO_FATAL_FAILURE(open(sim, rm, vi));
    std::string big(200000, 'x');
    for (size_t i = 0; i < big.size(); i += 1000)
        big[i] = static_cast<char>('a' + i / 1000 % 26);
    ViUInt32 count = 0;
    EXPECT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>(big.data()), static_cast<ViUInt32>(big.size()), &count), VI_SUCCESS);
    EXPECT_EQ(count, big.size());
    EXPECT_EQ(write(vi, "*OPC?"), VI_SUCCESS) << "the link still works";
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
    std::string arrived;
    for (const std::string& piece : sim.writes())
        if (piece != "*OPC?")
            arrived += piece;
    EXPECT_EQ(arrived, big);
}

// Threads may share a session: each write is one call and its reply, whole,
// whichever thread makes it.
TEST_F(Visa, TwoThreadsShareOneSession)
{
    SimulatedPulser sim;
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_NO_FATAL_FAILURE(open(sim, rm, vi));
    std::atomic<int> failed{0};
    auto writes = [&](char channel) {
        for (int i = 0; i < 2000; ++i)
            if (write(vi, std::string("SOURce") + channel + ":PULSe:DELay " + std::to_string(i) + "ns") != VI_SUCCESS)
                ++failed;
    };
    std::thread one(writes, '1'), two(writes, '2');
    one.join();
    two.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
    EXPECT_EQ(sim.writes().size(), 4000u);
}

// A query's answer, read whole up to its end, or in pieces of the size asked
// for; a read with no answer waiting times out as an instrument's does.
TEST_F(Visa, ReadsTheInstrumentsAnswers)
{
    SimulatedPulser sim({"--max-delay-ns", "10"});
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_NO_FATAL_FAILURE(open(sim, rm, vi));
    ViStatus st = VI_NULL;
    ASSERT_EQ(write(vi, "*IDN?"), VI_SUCCESS);
    EXPECT_EQ(read(vi, st, 256), "Tallyfold,SimPulseGen,0,1.0\n");
    EXPECT_EQ(st, VI_SUCCESS);
    ASSERT_EQ(write(vi, "SOURce1:PULSe:DELay 20ns;:SYSTem:ERRor?"), VI_SUCCESS);
    EXPECT_EQ(read(vi, st, 10), "-222,\"Data");
    EXPECT_EQ(st, VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(read(vi, st, 256), " out of range\"\n");
    EXPECT_EQ(st, VI_SUCCESS);
    EXPECT_EQ(read(vi, st, 256), "");
    EXPECT_EQ(st, VI_ERROR_TMO) << "no answer waiting";
    EXPECT_EQ(viRead(vi + 1000, nullptr, 0, nullptr), VI_ERROR_INV_SESSION);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

TEST_F(Visa, RefusedOpens)
{
    ViSession rm = VI_NULL, vi = 77;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    EXPECT_EQ(viOpen(rm, "GPIB0::5::INSTR", 0, 0, &vi), VI_ERROR_INV_RSRC_NAME);
    EXPECT_EQ(vi, VI_NULL);
    EXPECT_EQ(viOpen(rm + 1000, kResource, 0, 0, &vi), VI_ERROR_INV_SESSION);
    {
        SimulatedPulser sim({"--refuse-link"});
        use(sim);
        EXPECT_EQ(viOpen(rm, kResource, 0, 0, &vi), VI_ERROR_RSRC_NFOUND);
    }
    // Nothing listens on the port of the simulator that has just gone.
    EXPECT_EQ(viOpen(rm, kResource, 0, 0, &vi), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

// A fault comes back as its status within the time-out; the close then
// destroys the link wherever the device may still hold it (after a time-out
// too), and says so where it cannot (the connection is gone).
TEST_F(Visa, InstrumentFaultsComeBackAsStatusesWithinTheTimeOut)
{
    struct Case {
        std::vector<std::string> faults;
        ViStatus second;
        ViStatus close;
        const char* links;
    };
    const Case cases[] = {
        {{"--device-error", "17", "--after", "1"}, VI_ERROR_IO, VI_SUCCESS, "create 1\ndestroy 1\n"},
        {{"--device-error", "15", "--after", "1"}, VI_ERROR_TMO, VI_SUCCESS, "create 1\ndestroy 1\n"},
        {{"--device-error", "11", "--after", "1"}, VI_ERROR_RSRC_LOCKED, VI_SUCCESS, "create 1\ndestroy 1\n"},
        {{"--hang", "--after", "1"}, VI_ERROR_TMO, VI_SUCCESS, "create 1\ndestroy 1\n"},
        {{"--drop", "--after", "1"}, VI_ERROR_CONN_LOST, VI_ERROR_CLOSING_FAILED, "create 1\n"},
    };
    for (const auto& c : cases) {
        SimulatedPulser sim(c.faults);
        use(sim);
        ViSession rm = VI_NULL, vi = VI_NULL;
        ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
        ASSERT_EQ(viOpen(rm, kResource, 0, 0, &vi), VI_SUCCESS);
        EXPECT_EQ(write(vi, "first"), VI_SUCCESS) << c.faults[0];
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(write(vi, "second"), c.second) << c.faults[0];
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << c.faults[0];
        EXPECT_EQ(viClose(rm), c.close) << c.faults[0];
        EXPECT_EQ(sim.writes(), std::vector<std::string>{"first"}) << c.faults[0];
        EXPECT_EQ(sim.links(), c.links) << c.faults[0];
    }
}

TEST(VisaConnect, ASignalDuringTheConnectOnlyInterruptsTheWait)
{
    // A listener whose queue is full leaves our connect pending until it takes one.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int waiting = connectwithin(addr, 1000);
    ASSERT_GE(waiting, 0) << "the queue's one place";

    struct sigaction ctrlc{}, old{};
    ctrlc.sa_handler = [](int) {}; // as Pulsewalk's: no restart
    sigemptyset(&ctrlc.sa_mask);
    ::sigaction(SIGINT, &ctrlc, &old);
    const pthread_t self = ::pthread_self();
    std::thread user([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::pthread_kill(self, SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::close(::accept(listener, nullptr, nullptr)); // room for the next
    });
    const int fd = connectwithin(addr, 5000);
    user.join();
    ::sigaction(SIGINT, &old, nullptr);
    EXPECT_GE(fd, 0) << "the connect went on after the signal";
    ::close(fd);
    ::close(waiting);
    ::close(listener);
}

TEST(VisaSocket, RawTcpWritesAndALostPeer)
{
    // A listener of our own plays the instrument.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string resource = "TCPIP0::127.0.0.1::" + std::to_string(ntohs(addr.sin_port)) + "::SOCKET";

    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, resource.c_str(), 0, 0, &vi), VI_SUCCESS);
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(write(vi, "SOURce1:PULSe:DELay 1.000000ns\n"), VI_SUCCESS);
    char got[64] = {};
    EXPECT_EQ(::recv(peer, got, 31, MSG_WAITALL), 31);
    EXPECT_STREQ(got, "SOURce1:PULSe:DELay 1.000000ns\n");
    ::close(peer);
    ::close(listener);
    // The peer is gone: a write fails, without a signal ending us.
    ViStatus st = VI_SUCCESS;
    for (int i = 0; i < 20 && st == VI_SUCCESS; ++i)
        st = write(vi, std::string(65536, 'x'));
    EXPECT_EQ(st, VI_ERROR_CONN_LOST);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
    // Nothing listens there any more.
    EXPECT_EQ(viOpen(rm, resource.c_str(), 0, 0, &vi), VI_ERROR_INV_SESSION);
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    EXPECT_EQ(viOpen(rm, resource.c_str(), 0, 0, &vi), VI_ERROR_RSRC_NFOUND);
    viClose(rm);
}
