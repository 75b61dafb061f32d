#pragma once
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

// An IPv4 or IPv6 address and port.
struct NetAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    NetAddress() = default;
    NetAddress(const sockaddr_in& v4);
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    void SetPort(uint16_t port);
};

class Deadline;
class Interrupt;

// How a host's addresses are looked up: getaddrinfo's arguments and result.
using AddressLookup = int (*)(const char* host, const char* service, const addrinfo* hints, addrinfo** found);

// The addresses of a host name or an IPv4 or IPv6 literal, in the order to try
// them; none when it resolves to nothing, or not before the deadline or the
// interrupt (a name server that does not answer holds nobody beyond them;
// interrupted tells the interrupt). lookup: the system's, unless a test
// hands another.
std::vector<NetAddress> resolve(const std::string& host, const Deadline& deadline, Interrupt* interrupt = nullptr,
                                bool* interrupted = nullptr, AddressLookup lookup = nullptr);

// A TCP connection to addr, or -1 when none is made within the time-out or
// before the interrupt (interrupted tells which).
int connectwithin(const NetAddress& addr, uint32_t ms, Interrupt* interrupt = nullptr, bool* interrupted = nullptr);
