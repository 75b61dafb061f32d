/*
 * Finds a host's addresses and opens TCP connections to them, without waiting past a time limit or
 * an interrupt. resolve reads the host as a written-out address first and otherwise leaves the
 * lookup to a detached thread, which hands its result back through a shared Lookup and wakes the
 * caller by eventfd. connectwithin starts a non-blocking connect and waits for its outcome. Both
 * wait in waitready and clear the caller's interrupted flag before they start.
 */
#include "netconnect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "interrupt.h"

NetAddress::NetAddress(const sockaddr_in& v4) : length(sizeof v4)
{
    std::memcpy(&storage, &v4, sizeof v4);
}

void NetAddress::SetPort(uint16_t port)
{
    if (storage.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in*>(&storage)->sin_port = htons(port);
}

namespace {

std::vector<NetAddress> lookupnow(const std::string& host, int flags, AddressLookup lookup)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    std::vector<NetAddress> out;
    if (lookup(host.c_str(), nullptr, &hints, &found) != 0)
        return out;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        // The length check keeps the copy below within storage; the family check keeps to the two
        // address forms that SetPort can fill in.
        if (a->ai_addrlen > sizeof(sockaddr_storage) || (a->ai_family != AF_INET && a->ai_family != AF_INET6))
            continue;
        NetAddress address;
        std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
        address.length = a->ai_addrlen;
        out.push_back(address);
    }
    freeaddrinfo(found);
    return out;
}

// A name's lookup on a thread of its own, which the system's resolver may
// hold for many seconds: whoever waits for it may give up, and the lookup
// then ends alone.
struct Lookup {
    std::mutex lock;
    std::vector<NetAddress> found;
    const int done = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~Lookup()
    {
        if (done >= 0)
            ::close(done);
    }
};

} // namespace

std::vector<NetAddress> resolve(const std::string& host, const Deadline& deadline, Interrupt* interrupt,
                                bool* interrupted, AddressLookup lookup)
{
    if (interrupted)
        *interrupted = false;
    // An address written out needs no name server.
    if (std::vector<NetAddress> literal = lookupnow(host, AI_NUMERICHOST, ::getaddrinfo); !literal.empty())
        return literal;
    // Shared by the caller and the thread: when the caller gives up, the thread's copy keeps the
    // list and the eventfd open until its late write is done.
    const auto state = std::make_shared<Lookup>();
    if (state->done < 0)
        return {};
    try {
        // The host is captured by value, since the caller's string may be gone before the lookup
        // ends.
        std::thread([state, host, lookup = lookup ? lookup : ::getaddrinfo] {
            std::vector<NetAddress> found = lookupnow(host, 0, lookup);
            std::lock_guard hold(state->lock);
            // Stored before the eventfd is written, so a caller that wakes finds the list
            // complete.
            state->found = std::move(found);
            const uint64_t one = 1;
            (void)!::write(state->done, &one, sizeof one);
        }).detach();
    } catch (const std::system_error&) {
        return {};
    }
    const Ready r = waitready(state->done, POLLIN, deadline, interrupt);
    if (interrupted)
        *interrupted = r == Ready::Interrupted;
    if (r != Ready::Yes)
        return {};
    std::lock_guard hold(state->lock);
    return state->found;
}

namespace {

// Waits for the connection within the time left, or until the interrupt; a
// signal (Ctrl-C while Pulsewalk starts) only interrupts the poll.
bool WaitConnected(int fd, uint32_t ms, Interrupt* interrupt, bool* interrupted)
{
    const Ready r = waitready(fd, POLLOUT, Deadline(ms), interrupt);
    if (interrupted)
        *interrupted = r == Ready::Interrupted;
    if (r != Ready::Yes)
        return false;
    // A socket turns writable when its connect fails as well; SO_ERROR tells the two apart, for
    // instance with ECONNREFUSED for a closed port.
    int err = 0;
    socklen_t len = sizeof err;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

} // namespace

int connectwithin(const NetAddress& addr, uint32_t ms, Interrupt* interrupt, bool* interrupted)
{
    if (interrupted)
        *interrupted = false;
    // Non-blocking only while connecting, so that the wait can be bounded; the flag is taken off
    // again before the descriptor goes to the caller, who owns it.
    const int fd = ::socket(addr.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // A connect stopped by a signal goes on in the background, so EINTR is waited for just like
    // EINPROGRESS.
    if (::connect(fd, addr.get(), addr.length) != 0 &&
        ((errno != EINPROGRESS && errno != EINTR) || !WaitConnected(fd, ms, interrupt, interrupted))) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}
