#pragma once
#include <netinet/in.h>

#include <cstdint>
#include <string>

// The IPv4 address of a host name or dotted address.
bool resolve(const std::string& host, sockaddr_in& addr);

// A TCP connection to addr, or -1 when none is made within the time-out.
int connectwithin(const sockaddr_in& addr, uint32_t ms);
