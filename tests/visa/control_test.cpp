// What a library user does beside writing: answers read per session, a device
// clear, the time-out attribute, locks between sessions, other resources.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "interrupt.h"
#include "netconnect.h"
#include "rpcclient.h"
#include "simulator.h"
#include "visa.h"
#include "visafixture.h"
#include "vxi11.h"

namespace {

std::chrono::milliseconds since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

} // namespace

// Two sessions on one instrument read their own answers; a clear drops the
// session's waiting answer.
TEST_F(Visa, EachSessionReadsItsOwnAnswersAndAClearDropsThem)
{
    SimulatedPulser sim;
    ViSession rm = VI_NULL, one = VI_NULL, two = VI_NULL;
    ASSERT_NO_FATAL_FAILURE(open(sim, rm, one));
    ASSERT_EQ(viOpen(rm, kResource, VI_NO_LOCK, 0, &two), VI_SUCCESS);
    ViStatus st = VI_NULL;
    ASSERT_EQ(write(one, "*IDN?"), VI_SUCCESS);
    ASSERT_EQ(write(two, "SOURce1:PULSe:DELay 4ns;DELay?"), VI_SUCCESS);
    EXPECT_EQ(read(two, st), "4.000000E-09\n");
    EXPECT_EQ(read(one, st), "Tallyfold,SimPulseGen,0,1.0\n");

    ASSERT_EQ(write(one, "*OPC?"), VI_SUCCESS);
    EXPECT_EQ(viClear(one), VI_SUCCESS);
    EXPECT_EQ(read(one, st), "");
    EXPECT_EQ(st, VI_ERROR_TMO) << "the answer went with the clear";
    EXPECT_EQ(viClear(rm), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
    EXPECT_EQ(sim.links(), "create 1\ncreate 2\ndestroy 1\ndestroy 2\n");
}

TEST_F(Visa, TheTimeOutIsASessionsAttribute)
{
    SimulatedPulser sim({"--hang", "--after", "0"});
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_NO_FATAL_FAILURE(open(sim, rm, vi));
    ViUInt32 timeout = 0;
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TMO_VALUE, &timeout), VI_SUCCESS);
    EXPECT_EQ(timeout, VI_TMO_DEFAULT_MS);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 200), VI_SUCCESS);
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TMO_VALUE, &timeout), VI_SUCCESS);
    EXPECT_EQ(timeout, 200u);
    // The instrument never answers: the write ends with the session's time-out
    // (and the half second the network is given beside it), not the default.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(write(vi, "*IDN?"), VI_ERROR_TMO);
    EXPECT_LT(since(start).count(), 1500);
    EXPECT_GE(since(start).count(), 200);

    // Ported code asks for no time-out: it gets the longest there is, and reads back what it set.
    EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE), VI_SUCCESS);
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TMO_VALUE, &timeout), VI_SUCCESS);
    EXPECT_EQ(timeout, VI_TMO_INFINITE);
    EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, VI_TMO_MOST_MS + 1), VI_ERROR_NSUP_ATTR_STATE);
    EXPECT_EQ(viGetAttribute(rm, VI_ATTR_TMO_VALUE, &timeout), VI_ERROR_NSUP_ATTR);
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TMO_VALUE, nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(viSetAttribute(vi + 1000, VI_ATTR_TMO_VALUE, 5), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

// A session's time-out changed while its write waits for the instrument waits
// with it; another session's query goes on meanwhile.
TEST_F(Visa, ASessionWaitingForItsInstrumentHoldsUpNoOtherSession)
{
    SimulatedPulser silent({"--hang", "--after", "0"}), sim;
    ViSession rm = VI_NULL, waiting = VI_NULL, other = VI_NULL;
    ASSERT_NO_FATAL_FAILURE(open(silent, rm, waiting));
    ASSERT_NO_FATAL_FAILURE(use(sim));
    ASSERT_EQ(viOpen(rm, kResource, VI_NO_LOCK, 0, &other), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(waiting, VI_ATTR_TMO_VALUE, 2000), VI_SUCCESS);
    std::atomic<bool> writeEnded{false};
    std::thread writer([&] {
        // Its instrument never answers: the write waits its whole time-out.
        EXPECT_EQ(write(waiting, "*IDN?"), VI_ERROR_TMO);
        writeEnded = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::thread setter([&] { EXPECT_EQ(viSetAttribute(waiting, VI_ATTR_TMO_VALUE, 500), VI_SUCCESS); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ViStatus st = VI_NULL;
    ASSERT_EQ(write(other, "*IDN?"), VI_SUCCESS);
    EXPECT_EQ(read(other, st), "Tallyfold,SimPulseGen,0,1.0\n");
    EXPECT_FALSE(writeEnded) << "the other session waited for the first one's write";
    writer.join();
    setter.join();
    ViUInt32 timeout = 0;
    EXPECT_EQ(viGetAttribute(waiting, VI_ATTR_TMO_VALUE, &timeout), VI_SUCCESS);
    EXPECT_EQ(timeout, 500u);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

// A lock keeps other sessions out until its last nesting is let go; an
// exclusive open waits for it; a client that is gone leaves no lock behind.
TEST_F(Visa, ExclusiveLocksBetweenSessions)
{
    SimulatedPulser sim;
    ViSession rm = VI_NULL, one = VI_NULL, two = VI_NULL, three = VI_NULL;
    ASSERT_NO_FATAL_FAILURE(open(sim, rm, one));
    ASSERT_EQ(viOpen(rm, kResource, VI_NO_LOCK, 0, &two), VI_SUCCESS);
    EXPECT_EQ(viLock(one, VI_SHARED_LOCK, 0, nullptr, nullptr), VI_ERROR_INV_LOCK_TYPE);
    EXPECT_EQ(viUnlock(one), VI_ERROR_SESN_NLOCKED);
    ASSERT_EQ(viLock(one, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS);
    EXPECT_EQ(viLock(one, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS_NESTED_EXCLUSIVE);
    EXPECT_EQ(write(one, "SOURce1:PULSe:DELay 1ns"), VI_SUCCESS);
    EXPECT_EQ(write(two, "SOURce1:PULSe:DELay 2ns"), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(viLock(two, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(viOpen(rm, kResource, VI_EXCLUSIVE_LOCK, 100, &three), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(viUnlock(one), VI_SUCCESS_NESTED_EXCLUSIVE);
    EXPECT_EQ(write(two, "SOURce1:PULSe:DELay 3ns"), VI_ERROR_RSRC_LOCKED) << "still held once";
    EXPECT_EQ(viUnlock(one), VI_SUCCESS);
    EXPECT_EQ(write(two, "SOURce1:PULSe:DELay 4ns"), VI_SUCCESS);

    // Opened locked: the lock is the session's from the start.
    ASSERT_EQ(viOpen(rm, kResource, VI_EXCLUSIVE_LOCK, 0, &three), VI_SUCCESS);
    EXPECT_EQ(write(one, "SOURce1:PULSe:DELay 5ns"), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(viClose(three), VI_SUCCESS);
    EXPECT_EQ(write(one, "SOURce1:PULSe:DELay 6ns"), VI_SUCCESS) << "the lock went with its link";
    EXPECT_EQ(viOpen(rm, kResource, 7, 0, &three), VI_ERROR_INV_ACC_MODE);

    // A process that locked the instrument and ended without closing.
    const pid_t child = fork();
    if (child == 0) {
        ViSession crm = VI_NULL, cvi = VI_NULL;
        const bool locked = viOpenDefaultRM(&crm) == VI_SUCCESS &&
                            viOpen(crm, kResource, VI_EXCLUSIVE_LOCK, 0, &cvi) == VI_SUCCESS;
        _exit(locked ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(write(one, "SOURce1:PULSe:DELay 7ns"), VI_SUCCESS);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
    const std::vector<std::string> arrived = sim.writes();
    EXPECT_EQ(arrived, (std::vector<std::string>{"SOURce1:PULSe:DELay 1ns", "SOURce1:PULSe:DELay 4ns",
                                                 "SOURce1:PULSe:DELay 6ns", "SOURce1:PULSe:DELay 7ns"}));
}

TEST_F(Visa, HislipIsRefusedWithoutALinkOverVxi11)
{
    SimulatedPulser sim;
    use(sim);
    ViSession rm = VI_NULL, vi = 77;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    EXPECT_EQ(viOpen(rm, "TCPIP0::127.0.0.1::hislip0::INSTR", VI_NO_LOCK, 0, &vi), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(vi, VI_NULL);
    EXPECT_EQ(viOpen(rm, " TCPIP0::127.0.0.1::inst0::INSTR ", VI_NO_LOCK, 0, &vi), VI_SUCCESS);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
    EXPECT_EQ(sim.links(), "create 1\ndestroy 1\n");
}

// The raw SCPI port, as a SOCKET resource: messages end with a line feed, the
// termination character, and the read says so as VISA does.
TEST_F(Visa, TheRawScpiPortAnswersASocketSession)
{
    SimulatedPulser sim({"--scpi-port", "0"});
    ASSERT_GT(sim.scpiPort(), 0);
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    const std::string resource = "TCPIP0::127.0.0.1::" + std::to_string(sim.scpiPort()) + "::SOCKET";
    ASSERT_EQ(viOpen(rm, resource.c_str(), VI_NO_LOCK, 0, &vi), VI_SUCCESS);
    ViSession locked = VI_NULL;
    EXPECT_EQ(viOpen(rm, resource.c_str(), VI_EXCLUSIVE_LOCK, 0, &locked), VI_ERROR_INV_ACC_MODE);
    ViStatus st = VI_NULL;
    ASSERT_EQ(write(vi, "SOURce2:PULSe:DELay 1.5ns\nSOURce2:PULSe:DELay?;*OPC?\n"), VI_SUCCESS);
    EXPECT_EQ(read(vi, st), "1.500000E-09;1\n");
    EXPECT_EQ(st, VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

// An instrument on IPv6 only: its literal in brackets, and a name of this
// machine's that resolves to ::1 among its addresses, where there is one (the
// addresses are tried in turn).
TEST_F(Visa, AnInstrumentOnIpv6)
{
    SimulatedPulser sim({"--ipv6"});
    if (!sim.ready())
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    use(sim);
    std::vector<std::string> resources{"TCPIP0::[::1]::inst0::INSTR"};
    for (const char* name : {"localhost", "ip6-localhost", "ip6-loopback"})
        for (const NetAddress& address : resolve(name, Deadline(2000)))
            if (address.storage.ss_family == AF_INET6 && resources.size() == 1)
                resources.push_back(std::string("TCPIP0::") + name + "::inst0::INSTR");
    if (resources.size() == 1)
        std::fprintf(stderr, "no name of this machine resolves to ::1: the literal alone is tried\n");
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ViStatus st = VI_NULL;
    for (const std::string& resource : resources) {
        ASSERT_EQ(viOpen(rm, resource.c_str(), VI_NO_LOCK, 0, &vi), VI_SUCCESS) << resource;
        ASSERT_EQ(write(vi, "*IDN?"), VI_SUCCESS);
        EXPECT_EQ(read(vi, st), "Tallyfold,SimPulseGen,0,1.0\n") << resource;
        EXPECT_EQ(viClose(vi), VI_SUCCESS);
    }
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

// A message is what ends with END, however the library cut it to fit what the
// instrument takes in one write (1,024 bytes here): a compound message of
// 1,240 bytes runs once, whole.
TEST_F(Visa, AMessageSplitIntoWritesRunsWhole)
{
    SimulatedPulser sim;
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_NO_FATAL_FAILURE(open(sim, rm, vi));
    std::string message = "SOURce1:PULSe:DELay 1NS";
    while (message.size() < 1240 - 7)
        message += ";DELay 2NS";
    message += ";DELay?";
    ASSERT_GT(message.size(), 1024u);
    ASSERT_EQ(write(vi, message), VI_SUCCESS);
    ViStatus st = VI_NULL;
    EXPECT_EQ(read(vi, st), "2.000000E-09\n");
    ASSERT_EQ(write(vi, "SYSTem:ERRor?"), VI_SUCCESS);
    EXPECT_EQ(read(vi, st), "0,\"No error\"\n") << "no unit was cut in two";
    EXPECT_GE(sim.writes().size(), 3u) << "the message came in pieces";
    viClose(rm);
}

// A raw client that sends queries and never reads the answers holds up no
// other client of the raw port.
TEST_F(Visa, ARawClientThatNeverReadsHoldsUpNoOther)
{
    SimulatedPulser sim({"--scpi-port", "0"});
    ASSERT_GT(sim.scpiPort(), 0);
    // The greedy client: a small receive buffer, filled with answers it never reads.
    const int greedy = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(greedy, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(sim.scpiPort()));
    ASSERT_EQ(::connect(greedy, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Each message a thousand queries: 28 kB of answers a line.
    std::string line = "*IDN?";
    for (int i = 1; i < 1000; ++i)
        line += ";*IDN?";
    std::string queries;
    for (int i = 0; i < 20; ++i)
        queries += line + "\n";
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        while (!stop)
            if (::send(greedy, queries.data(), queries.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the answers have filled what holds them

    const std::string resource = "TCPIP0::127.0.0.1::" + std::to_string(sim.scpiPort()) + "::SOCKET";
    ViSession rm = VI_NULL, other = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, resource.c_str(), VI_NO_LOCK, 0, &other), VI_SUCCESS);
    ViStatus st = VI_NULL;
    ASSERT_EQ(write(other, "*OPC?\n"), VI_SUCCESS);
    EXPECT_EQ(read(other, st), "1\n");
    EXPECT_EQ(st, VI_SUCCESS_TERM_CHAR);
    viClose(rm);
    stop = true;
    flood.join();
    ::close(greedy);
}

// A lock asked for with a wait is given when its holder lets it go within the
// wait, as an instrument does, and refused once the wait is over.
TEST_F(Visa, ALockWaitIsGivenWhenTheHolderLetsGoWithinIt)
{
    SimulatedPulser sim;
    ViSession rm = VI_NULL, holder = VI_NULL, waiter = VI_NULL;
    ASSERT_NO_FATAL_FAILURE(open(sim, rm, holder));
    ASSERT_EQ(viOpen(rm, kResource, VI_NO_LOCK, 0, &waiter), VI_SUCCESS);
    ASSERT_EQ(viLock(holder, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS);

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(viLock(waiter, VI_EXCLUSIVE_LOCK, 200, nullptr, nullptr), VI_ERROR_RSRC_LOCKED);
    EXPECT_GE(since(start).count(), 190) << "refused only once its wait was over";

    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(viUnlock(holder), VI_SUCCESS);
    });
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(viLock(waiter, VI_EXCLUSIVE_LOCK, 2000, nullptr, nullptr), VI_SUCCESS);
    EXPECT_LT(since(start).count(), 1000);
    release.join();
    EXPECT_EQ(write(holder, "*CLS"), VI_ERROR_RSRC_LOCKED) << "the waiter holds it now";

    // A session opened with the lock waits the same way.
    std::thread release2([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(viUnlock(waiter), VI_SUCCESS);
    });
    ViSession opened = VI_NULL;
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(viOpen(rm, kResource, VI_EXCLUSIVE_LOCK, 2000, &opened), VI_SUCCESS);
    EXPECT_LT(since(start).count(), 1000);
    release2.join();
    EXPECT_EQ(write(opened, "*CLS"), VI_SUCCESS);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

// The status byte as an instrument keeps it (an answer waiting, an error
// queued) over VXI-11; a trigger over VXI-11. A raw port has no status line:
// the status byte is refused there, and the answer waiting is left whole.
TEST_F(Visa, TheStatusByteAndATrigger)
{
    SimulatedPulser sim({"--scpi-port", "0"});
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_NO_FATAL_FAILURE(open(sim, rm, vi));
    ViUInt16 stb = 99;
    ASSERT_EQ(viReadSTB(vi, &stb), VI_SUCCESS);
    EXPECT_EQ(stb, 0);
    ASSERT_EQ(write(vi, "*OPC?"), VI_SUCCESS);
    ASSERT_EQ(viReadSTB(vi, &stb), VI_SUCCESS);
    EXPECT_EQ(stb, 0x10) << "an answer waits";
    ViStatus st = VI_NULL;
    EXPECT_EQ(read(vi, st), "1\n");
    ASSERT_EQ(write(vi, "FOO"), VI_SUCCESS);
    ASSERT_EQ(viReadSTB(vi, &stb), VI_SUCCESS);
    EXPECT_EQ(stb, 0x04) << "an error is queued";
    EXPECT_EQ(viReadSTB(vi, nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(viAssertTrigger(vi, VI_TRIG_PROT_DEFAULT), VI_SUCCESS);
    EXPECT_EQ(viAssertTrigger(vi, 5), VI_ERROR_INV_PROT);

    const std::string resource = "TCPIP0::127.0.0.1::" + std::to_string(sim.scpiPort()) + "::SOCKET";
    ViSession raw = VI_NULL;
    ASSERT_EQ(viOpen(rm, resource.c_str(), VI_NO_LOCK, 0, &raw), VI_SUCCESS);
    for (const auto& [query, answer] : {std::pair{"SOUR1:PULS:DEL?", "0.000000E+00\n"},
                                        std::pair{"*IDN?", "Tallyfold,SimPulseGen,0,1.0\n"}}) {
        ASSERT_EQ(write(raw, std::string(query) + "\n"), VI_SUCCESS);
        EXPECT_EQ(viReadSTB(raw, &stb), VI_ERROR_NSUP_OPER) << query;
        EXPECT_EQ(read(raw, st), answer) << query;
        EXPECT_EQ(st, VI_SUCCESS_TERM_CHAR) << query;
    }
    EXPECT_EQ(viAssertTrigger(raw, VI_TRIG_PROT_DEFAULT), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

// The termination character and whether reads end at it, per session, over
// VXI-11 (the device told to end a read there) and a raw port: read back in
// the standard's types, a read that ends there says so, and a raw read
// without it ends only at its count or its time-out.
TEST_F(Visa, ReadsEndAtTheTerminationCharacterWhereItIsOn)
{
    SimulatedPulser sim({"--scpi-port", "0"});
    ASSERT_GT(sim.scpiPort(), 0);
    use(sim);
    struct Case {
        std::string resource;
        ViBoolean byDefault;
        ViStatus wholeMessage; // a message read to its line feed with the defaults
    };
    const Case cases[] = {
        {kResource, VI_FALSE, VI_SUCCESS},
        {"TCPIP0::127.0.0.1::" + std::to_string(sim.scpiPort()) + "::SOCKET", VI_TRUE, VI_SUCCESS_TERM_CHAR},
    };
    for (const Case& c : cases) {
        ViSession rm = VI_NULL, vi = VI_NULL;
        ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
        ASSERT_EQ(viOpen(rm, c.resource.c_str(), VI_NO_LOCK, 0, &vi), VI_SUCCESS) << c.resource;
        ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 300), VI_SUCCESS);
        ViUInt8 termChar = 0;
        ViBoolean enabled = 7;
        EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TERMCHAR, &termChar), VI_SUCCESS);
        EXPECT_EQ(termChar, '\n') << c.resource;
        EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TERMCHAR_EN, &enabled), VI_SUCCESS);
        EXPECT_EQ(enabled, c.byDefault) << c.resource;
        ViStatus st = VI_NULL;
        ASSERT_EQ(write(vi, "*IDN?;*IDN?\n"), VI_SUCCESS);
        EXPECT_EQ(read(vi, st), "Tallyfold,SimPulseGen,0,1.0;Tallyfold,SimPulseGen,0,1.0\n") << c.resource;
        EXPECT_EQ(st, c.wholeMessage) << c.resource;

        EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR, ';'), VI_SUCCESS);
        EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
        EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TERMCHAR, &termChar), VI_SUCCESS);
        EXPECT_EQ(termChar, ';');
        ASSERT_EQ(write(vi, "*IDN?;*IDN?\n"), VI_SUCCESS);
        EXPECT_EQ(read(vi, st), "Tallyfold,SimPulseGen,0,1.0;") << c.resource;
        EXPECT_EQ(st, VI_SUCCESS_TERM_CHAR) << c.resource;
        EXPECT_EQ(read(vi, st), "Tallyfold,SimPulseGen,0,1.0\n") << c.resource;
        EXPECT_EQ(st, c.resource == kResource ? VI_SUCCESS : VI_ERROR_TMO)
            << c.resource << ": a raw message without its termination character has no end";

        EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR, 0x100), VI_ERROR_NSUP_ATTR_STATE);
        EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, 2), VI_ERROR_NSUP_ATTR_STATE);
        EXPECT_EQ(viClose(rm), VI_SUCCESS);
    }
}

// Formatted I/O against the instrument: a delay written as printf formats it,
// read back as scanf takes it apart, in one query whose read arguments follow
// its write arguments of several types; a string conversion without a width
// is refused before anything is read, and in a query before anything is sent.
TEST_F(Visa, FormattedWritesReadsAndQueries)
{
    SimulatedPulser sim({"--max-delay-ns", "100"});
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_NO_FATAL_FAILURE(open(sim, rm, vi));
    EXPECT_EQ(viPrintf(vi, "SOURce%d:PULSe:DELay %.2fns\n", 1, 3.5), VI_SUCCESS);
    EXPECT_EQ(viPrintf(vi, "%s:PULSe:DELay %ldps\n", "SOURce2", 12500L), VI_SUCCESS);
    double first = 0, second = 0;
    EXPECT_EQ(viQueryf(vi, "SOURce%d:PULSe:DELay?\n", "%lf", 1, &first), VI_SUCCESS);
    EXPECT_DOUBLE_EQ(first, 3.5e-9);
    EXPECT_EQ(viQueryf(vi, "%s%c:%*.*s\n", "%lf", "SOURce", '2', 5, 12, "PULSe:DELay?junk", &second), VI_SUCCESS)
        << "the write's arguments (a string, a char, a width, a precision, a string) are passed over";
    EXPECT_DOUBLE_EQ(second, 12.5e-9);

    char identity[64] = {};
    EXPECT_EQ(viPrintf(vi, "*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(viScanf(vi, "%s", identity), VI_ERROR_INV_FMT) << "no width: the buffer could be overrun";
    EXPECT_EQ(viScanf(vi, "%63[^,],%*s", identity), VI_SUCCESS);
    EXPECT_STREQ(identity, "Tallyfold");
    EXPECT_EQ(viQueryf(vi, "*IDN?%b\n", "%63s", identity), VI_ERROR_NSUP_FMT);
    EXPECT_EQ(viQueryf(vi, "*IDN?\n", "%s", identity), VI_ERROR_INV_FMT);
    ViUInt16 status = 0;
    EXPECT_EQ(viReadSTB(vi, &status), VI_SUCCESS);
    EXPECT_EQ(status & 0x10, 0) << "a refused query sends nothing: no answer waits to be read";
    EXPECT_EQ(viPrintf(vi + 1000, "*IDN?\n"), VI_ERROR_INV_SESSION);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}


// A write and a read sent with the wait-for-lock flag (as other VXI-11
// clients send them) wait for another link's lock to go, within their lock
// time-out, and are refused once it is over.
TEST_F(Visa, WritesAndReadsWaitForALockWhenAskedTo)
{
    SimulatedPulser sim;
    ViSession rm = VI_NULL, holder = VI_NULL;
    ASSERT_NO_FATAL_FAILURE(open(sim, rm, holder));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(sim.port()));
    RpcClient other;
    ASSERT_TRUE(other.Connect(addr, DEVICE_CORE, DEVICE_CORE_VERSION, 2000));
    Create_LinkParms link{};
    link.device = const_cast<char*>("inst0");
    Create_LinkResp made{};
    ASSERT_EQ(other.Call(create_link, reinterpret_cast<xdrproc_t>(xdr_Create_LinkParms), &link,
                         reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp), &made, 2000),
              RpcResult::Ok);
    constexpr long kWaitLock = 0x01, kEnd = 0x08;
    auto writewaiting = [&](u_long lockTimeout) {
        Device_WriteParms parms{made.lid, 1000, lockTimeout, kWaitLock | kEnd, {5, const_cast<char*>("*OPC?")}};
        Device_WriteResp resp{};
        EXPECT_EQ(other.Call(device_write, reinterpret_cast<xdrproc_t>(xdr_Device_WriteParms), &parms,
                             reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp), &resp, 3000),
                  RpcResult::Ok);
        return resp.error;
    };
    auto readwaiting = [&](u_long lockTimeout, std::string& answer) {
        Device_ReadParms parms{made.lid, 64, 1000, lockTimeout, kWaitLock, '\n'};
        Device_ReadResp resp{};
        EXPECT_EQ(other.Call(device_read, reinterpret_cast<xdrproc_t>(xdr_Device_ReadParms), &parms,
                             reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), &resp, 3000),
                  RpcResult::Ok);
        answer.assign(resp.data.data_val ? resp.data.data_val : "", resp.data.data_len);
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), reinterpret_cast<char*>(&resp));
        return resp.error;
    };

    ASSERT_EQ(viLock(holder, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(writewaiting(200), 11) << "refused once its wait was over";
    EXPECT_GE(since(start).count(), 190);

    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(viUnlock(holder), VI_SUCCESS);
    });
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(writewaiting(2000), 0);
    EXPECT_GE(since(start).count(), 250) << "it waited for the lock";
    EXPECT_LT(since(start).count(), 1500);
    release.join();

    ASSERT_EQ(viLock(holder, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS);
    std::thread release2([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(viUnlock(holder), VI_SUCCESS);
    });
    std::string answer;
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(readwaiting(2000, answer), 0);
    EXPECT_GE(since(start).count(), 250);
    EXPECT_EQ(answer, "1\n") << "the waiting write's query ran once it had its turn";
    release2.join();
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}
