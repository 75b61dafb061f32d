// A raw SCPI port (a SOCKET resource) on loopback: a 1 MiB answer, and a
// command followed by a query, as instrument scripts use them. The peer is a
// thread of the benchmark that answers each line at once.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "loopback.h"
#include "visa.h"

namespace {

// Answers "BIG?" with 1 MiB and a line feed, "*OPC?" with "1", and nothing else.
class RawInstrument {
public:
    RawInstrument()
    {
        uint16_t port = 0;
        m_listen = listenonloopback(port, 1);
        resource = "TCPIP0::127.0.0.1::" + std::to_string(port) + "::SOCKET";
        // Started last, since Serve reads m_listen at once.
        m_thread = std::thread([this] { Serve(); });
    }
    // Shutting the listener down wakes a Serve still blocked in accept because no client came.
    // Once a client is connected, Serve ends only when that connection closes, so the session must
    // be closed before this join.
    ~RawInstrument()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    std::string resource;

private:
    void Serve()
    {
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        // Without this, Nagle's algorithm could hold back a short answer until earlier data is
        // acknowledged.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const std::string big = std::string(1 << 20, 'd') + "\n";
        std::string pending;
        char buf[4096];
        // TCP keeps no line boundaries: one recv may bring two commands or half of one. Whole
        // lines are answered in order, and an unfinished tail stays in pending for the next recv.
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
            pending.append(buf, static_cast<size_t>(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                const std::string line = pending.substr(0, end);
                // A line that is neither query gets an empty answer, so the send loop is skipped
                // and the client has nothing to read for it.
                const std::string& answer = line == "BIG?" ? big : line == "*OPC?" ? std::string("1\n") : std::string();
                for (size_t sent = 0; sent < answer.size();)
                    sent += static_cast<size_t>(std::max<ssize_t>(::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL), 0));
            }
        }
        ::close(fd);
    }
    int m_listen;
    std::thread m_thread;
};

void write(ViSession vi, const std::string& text)
{
    ViUInt32 n = 0;
    viWrite(vi, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(text.size()), &n);
}

template <typename Body>
void OnRawPort(benchmark::State& state, Body body)
{
    RawInstrument instrument;
    ViSession rm = VI_NULL, vi = VI_NULL;
    viOpenDefaultRM(&rm);
    if (viOpen(rm, instrument.resource.c_str(), 0, 0, &vi) != VI_SUCCESS) {
        state.SkipWithError("no session");
        return;
    }
    for (auto _ : state)
        body(state, vi);
    // Closing the resource manager also closes vi, which ends the peer's recv loop before
    // instrument is destroyed.
    viClose(rm);
}

void BM_RawMegabyteAnswer(benchmark::State& state)
{
    // The answer is 1,048,577 bytes with its line feed; the 16 spare bytes keep a full buffer from
    // ending the read, which VISA reports with another status than VI_SUCCESS.
    std::string answer((1 << 20) + 16, '\0');
    OnRawPort(state, [&](benchmark::State& s, ViSession vi) {
        write(vi, "BIG?\n");
        ViUInt32 got = 0;
        if (viRead(vi, reinterpret_cast<ViBuf>(answer.data()), static_cast<ViUInt32>(answer.size()), &got) != VI_SUCCESS ||
            got != (1u << 20) + 1)
            s.SkipWithError("answer not read whole");
    });
}
BENCHMARK(BM_RawMegabyteAnswer)->Unit(benchmark::kMillisecond);

void BM_RawWriteThenQuery(benchmark::State& state)
{
    OnRawPort(state, [](benchmark::State& s, ViSession vi) {
        write(vi, "SOURce1:PULSe:DELay 1NS\n");
        // Second small write with no reply in between: the pattern where Nagle's algorithm and
        // delayed acknowledgements can add a wait.
        write(vi, "*OPC?\n");
        unsigned char answer[16];
        ViUInt32 got = 0;
        if (viRead(vi, answer, sizeof answer, &got) != VI_SUCCESS || got != 2)
            s.SkipWithError("no answer");
    });
}
BENCHMARK(BM_RawWriteThenQuery)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
