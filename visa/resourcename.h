#pragma once
#include <cstdint>
#include <string>

// TCPIP[board]::host[::device]::INSTR (VXI-11) or TCPIP[board]::host::port::SOCKET
// (raw TCP), names compared without regard to case.
struct LanInstrument {
    std::string host;
    std::string device = "inst0";
    uint16_t socketPort = 0; // a SOCKET resource when not 0
};
bool parseresourcename(const std::string& name, LanInstrument& out);
