#pragma once
#include <cstdint>
#include <string>

// TCPIP[board]::host[::device][::INSTR] (VXI-11, the class may be left out) or
// TCPIP[board]::host::port::SOCKET (raw TCP), names compared without regard to case. The host is a name, an
// IPv4 address or an IPv6 address in brackets; blanks around the whole name
// are dropped, blanks within it make it no name.
struct LanInstrument {
    uint16_t board = 0; // TCPIP<board>
    std::string host; // without the brackets of an IPv6 address
    std::string device = "inst0";
    uint16_t socketPort = 0; // a SOCKET resource when not 0

    bool Hislip() const; // a HiSLIP device name (hislip0, ...)
    // The name in VISA's full form: TCPIP0::host::inst0::INSTR, TCPIP0::host::5025::SOCKET.
    std::string Expanded() const;
};
bool parseresourcename(const std::string& name, LanInstrument& out);
