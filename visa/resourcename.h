#pragma once
#include <cstdint>
#include <string>

// TCPIP[board]::host[::device][::INSTR] (VXI-11, the class may be left out) or
// TCPIP[board]::host::port::SOCKET (raw TCP), names compared without regard to case. The host is a name, an
// IPv4 address or an IPv6 address in brackets; blanks around the whole name
// are dropped, blanks within it make it no name.
struct LanInstrument {
    std::string host; // without the brackets of an IPv6 address
    std::string device = "inst0";
    uint16_t socketPort = 0; // a SOCKET resource when not 0

    bool Hislip() const; // a HiSLIP device name (hislip0, ...)
};
bool parseresourcename(const std::string& name, LanInstrument& out);
