#pragma once
#include <string>
#include <vector>

namespace NI {
class CNiVisaSession;
}

// "TCPIP0::<address>::inst0::INSTR"; the address is a build setting that
// PULSEWALK_ADDRESS in the environment overrides.
std::string PulseGeneratorResource();

// Channel 2, then channel 1. True when the channel-1 write returned exactly 0.
// Each write and its status go to the log.
bool SetDelay(NI::CNiVisaSession& session, double ns);

// The instrument's error queue read to its end. An SCPI instrument answers no
// command: one it refuses (a value out of its range, a unit it does not know)
// keeps the old setting and queues an error of its own, which SYSTem:ERRor?
// reads, one at a time, until it answers code 0 ("0,\"No error\"", or
// "+0,..."). Only that answer says the queue is read: an empty answer, or one
// that is no error entry, leaves `fault` saying so.
struct ErrorQueue {
    std::vector<std::string> errors; // as the instrument wrote them: "-222,\"Data out of range\""
    std::string fault;               // "" when the queue was read to its end
    bool Empty() const { return errors.empty() && fault.empty(); }
    std::string Errors() const; // joined by "; "
};
ErrorQueue ReadErrorQueue(NI::CNiVisaSession& session);

// What an earlier session left in the queue, read (to be named) and then
// cleared with *CLS, so that no later step is blamed for it; `fault` when the
// queue is not empty afterwards.
ErrorQueue ClearErrorQueue(NI::CNiVisaSession& session);
