#include "pulselink.h"

#include <charconv>
#include <cstdlib>

#include "eventlog.h"
#include "nivisa.h"

#ifndef PULSEWALK_ADDRESS
#define PULSEWALK_ADDRESS "192.168.0.10"
#endif

std::string PulseGeneratorResource()
{
    const char* set = std::getenv("PULSEWALK_ADDRESS");
    std::string address = set && *set ? set : PULSEWALK_ADDRESS;
    // An IPv6 address goes in brackets, its colons being no separators.
    if (address.find(':') != std::string::npos && address.front() != '[')
        address = "[" + address + "]";
    return "TCPIP0::" + address + "::inst0::INSTR";
}

namespace {

// Like "%f", but never in the user's locale: the instrument needs a point.
std::string delaycommand(int channel, double ns)
{
    char number[400];
    const auto done = std::to_chars(number, number + sizeof number, ns, std::chars_format::fixed, 6);
    return "SOURce" + std::to_string(channel) + ":PULSe:DELay " + std::string(number, done.ptr) + "ns";
}

} // namespace

bool SetDelay(NI::CNiVisaSession& session, double ns)
{
    ViStatus status = 0;
    for (int channel : {2, 1}) {
        const std::string command = delaycommand(channel, ns);
        status = session.Write(command);
        logeventf("write \"%s\": status %ld", command.c_str(), static_cast<long>(status));
    }
    return status == 0;
}

std::string DelayRefusal(NI::CNiVisaSession& session)
{
    const std::string answer = session.Query("SYSTem:ERRor?");
    logeventf("query \"SYSTem:ERRor?\": %s", answer.c_str());
    // "0,\"No error\"", also written "+0,..." by some instruments.
    char* end = nullptr;
    const long code = std::strtol(answer.c_str(), &end, 10);
    return end != answer.c_str() && code == 0 ? std::string() : answer;
}
