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

std::string ErrorQueue::Errors() const
{
    std::string all;
    for (const std::string& e : errors)
        all += (all.empty() ? "" : "; ") + e;
    return all;
}

namespace {

// An instrument's queue holds a few entries (SCPI asks for at least two); one
// that never says "no error" is no SCPI instrument.
constexpr int kMostQueued = 64;

// The code of an error entry, <code>,"<text>"; false for anything else.
bool errorcode(const std::string& answer, long& code)
{
    const char* begin = answer.c_str();
    if (*begin == '+')
        ++begin;
    const auto [end, error] = std::from_chars(begin, answer.c_str() + answer.size(), code);
    return error == std::errc() && end != begin && *end == ',';
}

} // namespace

ErrorQueue ReadErrorQueue(NI::CNiVisaSession& session)
{
    ErrorQueue queue;
    for (int n = 0; n < kMostQueued; ++n) {
        const std::string answer = session.Query("SYSTem:ERRor?");
        logeventf("query \"SYSTem:ERRor?\": %s", answer.c_str());
        long code = 0;
        if (answer.empty()) {
            queue.fault = "an empty answer to SYSTem:ERRor?";
            return queue;
        }
        if (!errorcode(answer, code)) {
            queue.fault = "an answer to SYSTem:ERRor? that is no error entry: " + answer;
            return queue;
        }
        if (code == 0)
            return queue;
        queue.errors.push_back(answer);
    }
    queue.fault = "SYSTem:ERRor? never answered \"0,No error\" (" + std::to_string(kMostQueued) + " answers)";
    return queue;
}

ErrorQueue ClearErrorQueue(NI::CNiVisaSession& session)
{
    ErrorQueue stale = ReadErrorQueue(session);
    if (!stale.fault.empty() && stale.errors.size() < kMostQueued)
        return stale; // no answer an SCPI instrument gives
    session.Write("*CLS");
    logevent("write \"*CLS\"");
    // A queue longer than we read is emptied here; one *CLS did not empty is seen.
    const ErrorQueue after = ReadErrorQueue(session);
    stale.fault = !after.fault.empty()      ? after.fault
                  : !after.errors.empty() ? "errors left after *CLS: " + after.Errors()
                                          : std::string();
    return stale;
}
