// Whatever an instrument sends, a read or write ends at the session's time-out
// as a whole, and viTerminate ends one from another thread at once.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "loopback.h"
#include "misbehavingdevice.h"
#include "visa.h"

namespace {

using Clock = std::chrono::steady_clock;
using Reads = MisbehavingDevice::Reads;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A VXI-11 session on the device, with the time-out given.
class Session {
public:
    Session(int port, ViUInt32 timeoutMs)
    {
        setenv("VISA_VXI11_PORT", std::to_string(port).c_str(), 1);
        viOpenDefaultRM(&m_rm);
        opened = viOpen(m_rm, "TCPIP0::127.0.0.1::inst0::INSTR", 0, 0, &vi);
        unsetenv("VISA_VXI11_PORT");
        if (opened == VI_SUCCESS)
            viSetAttribute(vi, VI_ATTR_TMO_VALUE, timeoutMs);
    }
    ~Session() { viClose(m_rm); }
    ViStatus opened = VI_ERROR_SYSTEM_ERROR;
    ViSession vi = VI_NULL;

private:
    ViSession m_rm = VI_NULL;
};

// A raw port whose peer is played by the test.
struct RawPeer {
    RawPeer()
    {
        uint16_t port = 0;
        listener = listenonloopback(port, 1);
        resource = "TCPIP0::127.0.0.1::" + std::to_string(port) + "::SOCKET";
    }
    ~RawPeer()
    {
        if (peer >= 0)
            ::close(peer);
        ::close(listener);
    }
    int listener = -1, peer = -1;
    std::string resource;
};

} // namespace

TEST(VisaBoundedWait, AReadEndsAtTheTimeOutWhateverTheDeviceAnswers)
{
    struct Case {
        const char* what;
        Reads how;
        int replyMs;
    };
    const Case cases[] = {
        {"zero bytes with request count, at once, for ever", Reads::ZeroBytesNoEnd, 0},
        {"a byte a reply every 100 ms, never END", Reads::Trickle, 100},
        {"no reply at all", Reads::Silent, 0},
    };
    constexpr ViUInt32 kTimeoutMs = 1000;
    for (const Case& c : cases) {
        MisbehavingDevice device(c.how, c.replyMs);
        Session s(device.port(), kTimeoutMs);
        ASSERT_EQ(s.opened, VI_SUCCESS) << c.what;
        unsigned char answer[4096];
        ViUInt32 got = 0;
        const auto start = Clock::now();
        EXPECT_EQ(viRead(s.vi, answer, sizeof answer, &got), VI_ERROR_TMO) << c.what;
        const double seconds = since(start);
        EXPECT_GE(seconds, 0.95) << c.what << ": not before the time-out";
        EXPECT_LT(seconds, 1.4) << c.what << ": the time-out, and the device's own answer to it";
        // A device that keeps answering nothing is not asked in a busy loop.
        EXPECT_LT(device.reads(), 100) << c.what;
        // A formatted read as a whole, too.
        double value = 0;
        const auto scanned = Clock::now();
        EXPECT_EQ(viScanf(s.vi, "%lf", &value), VI_ERROR_TMO) << c.what;
        EXPECT_LT(since(scanned), 1.4) << c.what << ": viScanf";
    }
}

TEST(VisaBoundedWait, AnEmptyMessageIsAMessageOfNoBytes)
{
    MisbehavingDevice device(Reads::EmptyMessage);
    Session s(device.port(), 1000);
    ASSERT_EQ(s.opened, VI_SUCCESS);
    unsigned char answer[256];
    ViUInt32 got = 99;
    EXPECT_EQ(viRead(s.vi, answer, sizeof answer, &got), VI_SUCCESS);
    EXPECT_EQ(got, 0u);
}

TEST(VisaBoundedWait, TerminateEndsAWaitingOperationFromAnotherThread)
{
    MisbehavingDevice device(Reads::Silent);
    Session s(device.port(), 20000);
    ASSERT_EQ(s.opened, VI_SUCCESS);
    std::thread terminator([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(viTerminate(s.vi, 0, VI_NULL), VI_SUCCESS);
    });
    unsigned char answer[256];
    ViUInt32 got = 0;
    const auto start = Clock::now();
    EXPECT_EQ(viRead(s.vi, answer, sizeof answer, &got), VI_ERROR_ABORT);
    EXPECT_LT(since(start), 1.0);
    terminator.join();
    // Raised between operations (a signal that came just before a call), it
    // ends the next one that waits, once.
    EXPECT_EQ(viTerminate(s.vi, 0, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(viRead(s.vi, answer, sizeof answer, &got), VI_ERROR_ABORT);
    viSetAttribute(s.vi, VI_ATTR_TMO_VALUE, 300);
    EXPECT_EQ(viRead(s.vi, answer, sizeof answer, &got), VI_ERROR_TMO);
    EXPECT_EQ(viTerminate(s.vi, 0, 7), VI_ERROR_INV_PARAMETER) << "no asynchronous jobs here";
    EXPECT_EQ(viTerminate(12345, 0, VI_NULL), VI_ERROR_INV_SESSION);
}

TEST(VisaBoundedWait, ARawPortThatTricklesEndsAtTheTimeOutAndKeepsWhatFollowsAnEnd)
{
    RawPeer raw;
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, raw.resource.c_str(), 0, 0, &vi), VI_SUCCESS);
    raw.peer = ::accept(raw.listener, nullptr, nullptr);
    ASSERT_GE(raw.peer, 0);
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, 1000);

    // Two messages in one piece: each read takes its own.
    (void)!::send(raw.peer, "A\nBC\n", 5, 0);
    unsigned char answer[64];
    ViUInt32 got = 0;
    ASSERT_EQ(viRead(vi, answer, sizeof answer, &got), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), got), "A\n");
    ASSERT_EQ(viRead(vi, answer, sizeof answer, &got), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), got), "BC\n");
    // A count smaller than the message: the rest is the next read's.
    (void)!::send(raw.peer, "12345\n", 6, 0);
    EXPECT_EQ(viRead(vi, answer, 3, &got), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), got), "123");
    EXPECT_EQ(viRead(vi, answer, sizeof answer, &got), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), got), "45\n");

    // A byte every 150 ms, never a line feed: the time-out holds for the whole read.
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop) {
            (void)!::send(raw.peer, "x", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    });
    const auto start = Clock::now();
    EXPECT_EQ(viRead(vi, answer, sizeof answer, &got), VI_ERROR_TMO);
    const double seconds = since(start);
    stop = true;
    trickle.join();
    EXPECT_GE(seconds, 0.95);
    EXPECT_LT(seconds, 1.3);
    EXPECT_GT(got, 0u) << "what came is handed over with the time-out";
    viClose(rm);
}
