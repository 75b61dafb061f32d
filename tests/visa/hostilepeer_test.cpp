// A broken or hostile VXI-11 peer on loopback: whatever it sends, a call ends
// within the time-out, and what the client reads for it stays bounded.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "loopback.h"
#include "rpcclient.h"
#include "simulator.h"
#include "visa.h"
#include "vxi11.h"

namespace {

void put32(std::string& out, uint32_t v)
{
    const uint32_t be = htonl(v);
    out.append(reinterpret_cast<const char*>(&be), 4);
}

// An accepted, successful reply to xid with a verifier of verifierLength
// bytes and a Create_LinkResp that opens link 1.
std::string reply(uint32_t xid, uint32_t verifierLength = 0)
{
    std::string body;
    for (uint32_t v : {xid, 1u, 0u, 0u, verifierLength})
        put32(body, v);
    body.append((verifierLength + 3) / 4 * 4, 'v');
    for (uint32_t v : {0u, 0u, 1u, 0u, 1024u}) // SUCCESS; error, lid, abort port, max receive size
        put32(body, v);
    std::string record;
    put32(record, 0x80000000u | static_cast<uint32_t>(body.size()));
    return record + body;
}

// One connection at a time on an ephemeral loopback port; each call's xid is
// handed to the test's answer, which writes what it likes until told to stop.
class HostilePeer {
public:
    using Answer = std::function<void(int fd, uint32_t xid, const std::atomic<bool>& stop)>;
    explicit HostilePeer(Answer answer) : m_answer(std::move(answer))
    {
        uint16_t bound = 0;
        m_listen = listenonloopback(bound);
        port = bound;
        m_thread = std::thread([this] { Serve(); });
    }
    ~HostilePeer()
    {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    int port = 0;

private:
    void Serve()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            char call[4096];
            const ssize_t n = ::recv(fd, call, sizeof call, 0);
            if (n >= 8) {
                uint32_t xid;
                std::memcpy(&xid, call + 4, 4);
                m_answer(fd, ntohl(xid), m_stop);
            }
            ::close(fd);
        }
    }

    Answer m_answer;
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void sendall(int fd, const std::string& bytes) { (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

long rsskb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST(VisaHostilePeer, EveryCallEndsWithinTheTimeOutAndReadsABoundedAmount)
{
    using namespace std::chrono;
    struct Case {
        const char* what;
        HostilePeer::Answer answer;
    };
    const Case cases[] = {
        {"a reply to another call every 0.2 s",
         [](int fd, uint32_t xid, const std::atomic<bool>& stop) {
             for (uint32_t n = 1; !stop && n < 100; ++n) {
                 sendall(fd, reply(xid + n));
                 std::this_thread::sleep_for(milliseconds(200));
             }
         }},
        {"replies to other calls with 400-byte verifiers, as fast as they go",
         [](int fd, uint32_t xid, const std::atomic<bool>& stop) {
             for (uint32_t n = 1; !stop && n < 100000; ++n)
                 sendall(fd, reply(xid + n, 400));
         }},
        {"the reply trickled a byte every 100 ms",
         [](int fd, uint32_t xid, const std::atomic<bool>& stop) {
             for (char c : reply(xid)) {
                 if (stop)
                     break;
                 sendall(fd, std::string(1, c));
                 std::this_thread::sleep_for(milliseconds(100));
             }
         }},
        {"fragments that never end",
         [](int fd, uint32_t, const std::atomic<bool>& stop) {
             std::string fragment;
             put32(fragment, 1000);
             fragment.append(1000, 'f');
             while (!stop && ::send(fd, fragment.data(), fragment.size(), MSG_NOSIGNAL) > 0) {
             }
         }},
        {"a record of 1 GiB announced", [](int fd, uint32_t, const std::atomic<bool>&) {
             std::string mark;
             put32(mark, 0x80000000u | (1u << 30));
             sendall(fd, mark + "xxxx");
         }},
        {"a verifier longer than the protocol allows", [](int fd, uint32_t xid, const std::atomic<bool>&) {
             sendall(fd, reply(xid, 404));
         }},
    };
    const long rssBefore = rsskb();
    for (const auto& c : cases) {
        HostilePeer peer(c.answer);
        setenv("VISA_VXI11_PORT", std::to_string(peer.port).c_str(), 1);
        ViSession rm = VI_NULL, vi = VI_NULL;
        ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
        const auto start = steady_clock::now();
        const ViStatus st = viOpen(rm, "TCPIP0::127.0.0.1::inst0::INSTR", 0, 0, &vi);
        const double seconds = duration<double>(steady_clock::now() - start).count();
        EXPECT_LT(st, 0) << c.what;
        EXPECT_LT(seconds, 3.5) << c.what << ": the time-out of 2 s and the device's 0.5 s, in all";
        viClose(rm);
    }
    unsetenv("VISA_VXI11_PORT");
    EXPECT_LT(rsskb() - rssBefore, 32 * 1024) << "kB grown while reading hostile replies";
}

TEST(VisaHostilePeer, AnHonestReplyAfterAFewStrayOnesIsTaken)
{
    HostilePeer peer([](int fd, uint32_t xid, const std::atomic<bool>& stop) {
        sendall(fd, reply(xid - 1) + reply(xid - 2) + reply(xid));
        while (!stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    setenv("VISA_VXI11_PORT", std::to_string(peer.port).c_str(), 1);
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    EXPECT_EQ(viOpen(rm, "TCPIP0::127.0.0.1::inst0::INSTR", 0, 0, &vi), VI_SUCCESS);
    viClose(rm);
    unsetenv("VISA_VXI11_PORT");
}

// A call that timed out before its reply began leaves the connection usable:
// the late reply is passed over and the next call takes its own. One that
// timed out within a reply leaves a stream that starts nowhere: it is closed.
TEST(VisaHostilePeer, ATimedOutCallKeepsTheConnectionUnlessItsReplyHadBegun)
{
    struct Case {
        const char* what;
        size_t sentInTime; // bytes of the first reply sent before the time-out
        bool usable;
    };
    const Case cases[] = {{"nothing of the reply in time", 0, true}, {"half of the reply in time", 10, false}};
    for (const Case& c : cases) {
        HostilePeer peer([&c](int fd, uint32_t xid, const std::atomic<bool>&) {
            const std::string late = reply(xid);
            sendall(fd, late.substr(0, c.sentInTime));
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            sendall(fd, late.substr(c.sentInTime));
            char call[4096];
            if (::recv(fd, call, sizeof call, 0) >= 8) {
                uint32_t next;
                std::memcpy(&next, call + 4, 4);
                sendall(fd, reply(ntohl(next)));
            }
        });
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(peer.port));
        RpcClient client;
        ASSERT_TRUE(client.Connect(addr, DEVICE_CORE, DEVICE_CORE_VERSION, 1000));
        Create_LinkParms parms{};
        parms.device = const_cast<char*>("inst0");
        Create_LinkResp resp{};
        const auto call = [&] {
            return client.Call(create_link, reinterpret_cast<xdrproc_t>(xdr_Create_LinkParms), &parms,
                               reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp), &resp, 200);
        };
        EXPECT_EQ(call(), RpcResult::TimedOut) << c.what;
        EXPECT_EQ(client.Connected(), c.usable) << c.what;
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the late reply has come
        EXPECT_EQ(call(), c.usable ? RpcResult::Ok : RpcResult::Lost) << c.what;
    }
}

// The other way round: clients that misbehave toward the simulated instrument.
namespace {

int connectto(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? fd : -1;
}

// Opens a link and writes once, as Pulsewalk does; the seconds it took.
double openandwrite(int port, ViStatus& status)
{
    setenv("VISA_VXI11_PORT", std::to_string(port).c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    ViSession rm = VI_NULL, vi = VI_NULL;
    viOpenDefaultRM(&rm);
    status = viOpen(rm, "TCPIP0::127.0.0.1::inst0::INSTR", 0, 0, &vi);
    ViUInt32 count = 0;
    if (status == VI_SUCCESS)
        status = viWrite(vi, reinterpret_cast<ViConstBuf>("*CLS"), 4, &count);
    viClose(rm);
    unsetenv("VISA_VXI11_PORT");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(SimulatedInstrument, AClientThatSendsHalfARecordHoldsUpNobody)
{
    SimulatedPulser sim;
    ASSERT_TRUE(sim.ready());
    const int stray = connectto(sim.port());
    ASSERT_GE(stray, 0);
    sendall(stray, "\x80\x00"); // two bytes of a record mark, and then nothing
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ViStatus st = VI_ERROR_IO;
    EXPECT_LT(openandwrite(sim.port(), st), 1.0);
    EXPECT_EQ(st, VI_SUCCESS);
    ::close(stray);
}

TEST(SimulatedInstrument, RecordsOfOddLengthsAndOtherLinksAreRefusedAndItServesOn)
{
    SimulatedPulser sim;
    ASSERT_TRUE(sim.ready());
    // Calls whose records end off a 32-bit boundary: a create_link cut short,
    // and one with stray bytes after its arguments.
    std::string call;
    for (uint32_t v : {7u, 0u, 2u, 0x0607AFu, 1u, 10u, 0u, 0u, 0u, 0u, 1u, 0u, 0u, 5u})
        put32(call, v);
    call += "inst0";
    // And one whose device name claims 3 GiB: refused, not allocated.
    std::string huge = call.substr(0, call.size() - 9);
    put32(huge, 0xBC000000u);
    huge += "inst0";
    for (const std::string& body : {call, call + std::string(3, '\0') + "x", std::string("abc"), huge}) {
        const int fd = connectto(sim.port());
        std::string record;
        put32(record, 0x80000000u | static_cast<uint32_t>(body.size()));
        sendall(fd, record + body);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::close(fd);
    }
    // A write on a link that this client never made: link 1 is another's.
    {
        RpcClient other;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(sim.port()));
        ASSERT_TRUE(other.Connect(addr, 0x0607AF, 1, 2000));
        for (long lid : {1L, 999L}) {
            Device_WriteParms parms{};
            parms.lid = lid;
            parms.data.data_len = 4;
            parms.data.data_val = const_cast<char*>("*RST");
            Device_WriteResp resp{};
            ASSERT_EQ(other.Call(11, reinterpret_cast<xdrproc_t>(xdr_Device_WriteParms), &parms,
                                 reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp), &resp, 2000),
                      RpcResult::Ok);
            EXPECT_EQ(resp.error, 4) << "link " << lid << " is no link of ours";
        }
    }
    ViStatus st = VI_ERROR_IO;
    EXPECT_LT(openandwrite(sim.port(), st), 1.0);
    EXPECT_EQ(st, VI_SUCCESS);
    EXPECT_EQ(sim.writes(), std::vector<std::string>{"*CLS"}) << "nothing else reached the instrument";
}
