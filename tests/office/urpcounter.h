/*
 * Listens on one Unix socket and relays each connection to the office's socket. An accepting
 * thread opens the office side for every client and starts a relay thread, which copies both ways
 * and feeds each direction to its own block parser. The parsers' counts go into two atomic totals
 * shared by all relays, so they can be read while traffic runs. Both loops poll for at most 50 ms
 * before looking at m_stop again, which is how the destructor gets them to end.
 */
#pragma once
// A pipe of its own in front of an office's pipe that passes every byte on and
// counts the UNO remote protocol's messages each way: what went to the office
// (our calls) and what came back (its replies, and its calls to our
// listeners). Each block on the wire is a 4-byte length and a 4-byte message
// count, both big-endian, then the messages.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <list>
#include <stdexcept>
#include <string>
#include <thread>

#include "officeprocess.h"

class UrpCounter {
public:
    UrpCounter(const std::string& officePipe, const std::string& pipe) : m_office(office::PipePath(officePipe)), m_pipe(pipe)
    {
        // A socket file left at this path would make bind fail, so it is removed first.
        const std::string path = office::PipePath(pipe);
        ::unlink(path.c_str());
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = Address(path);
        if (::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 4) != 0)
            throw std::runtime_error("cannot listen on " + path);
        // Started last, when the socket listens and all members exist: Accept uses m_relays, which
        // is declared after m_accepting.
        m_accepting = std::thread([this] { Accept(); });
    }
    ~UrpCounter()
    {
        m_stop = true;
        // The accepting thread goes first, as it alone adds to m_relays; after that the list can
        // be walked without a lock.
        m_accepting.join();
        for (std::thread& t : m_relays)
            t.join();
        ::close(m_listener);
        ::unlink(office::PipePath(m_pipe).c_str());
    }
    UrpCounter(const UrpCounter&) = delete;
    UrpCounter& operator=(const UrpCounter&) = delete;

    const std::string& Pipe() const { return m_pipe; }
    uint64_t ToOffice() const { return m_toOffice; }
    uint64_t FromOffice() const { return m_fromOffice; }

private:
    // Counts the messages of the blocks that pass one way.
    struct Blocks {
        std::array<unsigned char, 8> header{};
        size_t have = 0;
        uint64_t body = 0;

        // A read may end anywhere, even inside a header, so the state carries over to the next
        // call. Example: after the header 00 00 00 0A 00 00 00 02, body is 10 and 2 messages are
        // counted at once; if 4 body bytes follow in this buffer, the next call skips the other 6
        // before it collects a header.
        uint64_t Pass(const unsigned char* bytes, size_t n)
        {
            uint64_t messages = 0;
            while (n > 0) {
                if (body > 0) {
                    const size_t skip = static_cast<size_t>(std::min<uint64_t>(body, n));
                    body -= skip, bytes += skip, n -= skip;
                    continue;
                }
                header[have++] = *bytes++, --n;
                if (have == 8) {
                    body = Big(&header[0]);
                    messages += Big(&header[4]);
                    have = 0;
                }
            }
            return messages;
        }
        // The casts come before the shifts because a byte of 0x80 or more, promoted to int, does
        // not fit when shifted by 24.
        static uint32_t Big(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
    };

    static sockaddr_un Address(const std::string& path)
    {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        return a;
    }

    void Accept()
    {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            const int office = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un address = Address(m_office);
            // Without an office behind it the client is closed, so it sees the connection end
            // instead of waiting for replies.
            if (client < 0 || ::connect(office, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::close(client);
                ::close(office);
                continue;
            }
            m_relays.emplace_back([this, client, office] { Relay(client, office); });
        }
    }

    void Relay(int client, int office)
    {
        Blocks up, down;
        unsigned char buffer[65536];
        pollfd p[2] = {{client, POLLIN, 0}, {office, POLLIN, 0}};
        while (!m_stop) {
            if (::poll(p, 2, 50) <= 0)
                continue;
            bool closed = false;
            for (int i = 0; i < 2; ++i) {
                // poll also reports a hang-up or an error here unasked; the read below then
                // returns 0 or less and ends the relay for both sides.
                if (p[i].revents == 0)
                    continue;
                const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
                // Counted before it is passed on: whoever waits for it sees it counted.
                if (n > 0)
                    (i == 0 ? m_toOffice : m_fromOffice) += (i == 0 ? up : down).Pass(buffer, static_cast<size_t>(n));
                if (n <= 0 || !WriteAll(p[1 - i].fd, buffer, static_cast<size_t>(n))) {
                    closed = true;
                    break;
                }
            }
            if (closed)
                break;
        }
        ::close(client);
        ::close(office);
    }

    static bool WriteAll(int fd, const unsigned char* bytes, size_t n)
    {
        while (n > 0) {
            const ssize_t w = ::write(fd, bytes, n);
            if (w <= 0)
                return false;
            bytes += w, n -= static_cast<size_t>(w);
        }
        return true;
    }

    std::string m_office, m_pipe;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_toOffice{0}, m_fromOffice{0};
    std::thread m_accepting;
    std::list<std::thread> m_relays;
};
