#include "netconnect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

std::vector<NetAddress> resolve(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<NetAddress> out;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return out;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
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

namespace {

// Waits for the connection within the time left; a signal (Ctrl-C while
// Pulsewalk starts) only interrupts the wait, it does not end it.
bool WaitConnected(int fd, uint32_t ms)
{
    if (waitready(fd, POLLOUT, Deadline(ms), nullptr) != Ready::Yes)
        return false;
    int err = 0;
    socklen_t len = sizeof err;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

} // namespace

int connectwithin(const NetAddress& addr, uint32_t ms)
{
    const int fd = ::socket(addr.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, addr.get(), addr.length) != 0 &&
        ((errno != EINPROGRESS && errno != EINTR) || !WaitConnected(fd, ms))) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}
