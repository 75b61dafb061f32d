// A program with names of its own that the library also has inside: the
// library keeps to its own, and the program to its own. Run with the
// simulated instrument's core-channel port as its argument.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "interrupt.h"
#include "netconnect.h"
#include "visa.h"

// The program's own lookup, by the very name and type the library uses
// within: were the library's exported, one would take the other's place.
std::vector<NetAddress> resolve(const std::string&, const Deadline&, Interrupt*, bool*, AddressLookup)
{
    std::fputs("the library called the program's own resolve()\n", stderr);
    std::abort();
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    setenv("VISA_VXI11_PORT", argv[1], 1);
    ViSession rm = VI_NULL, vi = VI_NULL;
    char identity[64] = {};
    if (viOpenDefaultRM(&rm) < VI_SUCCESS || viOpen(rm, "TCPIP0::localhost::inst0::INSTR", VI_NO_LOCK, 0, &vi) < VI_SUCCESS ||
        viQueryf(vi, "*IDN?", "%63[^\n]", identity) < VI_SUCCESS) {
        std::fputs("the instrument was not reached\n", stderr);
        return 1;
    }
    viClose(rm);
    return std::string(identity) == "Tallyfold,SimPulseGen,0,1.0" ? 0 : 1;
}
