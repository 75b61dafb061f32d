#pragma once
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

// The addresses of a host name or an IPv4 or IPv6 literal, in the order to try
// them; none when it resolves to nothing.
std::vector<NetAddress> resolve(const std::string& host);

// A TCP connection to addr, or -1 when none is made within the time-out.
int connectwithin(const NetAddress& addr, uint32_t ms);
