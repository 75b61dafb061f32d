#pragma once
#include <string>

// TCPIP[board]::host[::device]::INSTR, names compared without regard to case.
struct LanInstrument {
    std::string host;
    std::string device = "inst0";
};
bool parseresourcename(const std::string& name, LanInstrument& out);
