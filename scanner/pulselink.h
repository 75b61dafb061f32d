#pragma once
#include <string>

namespace NI {
class CNiVisaSession;
}

// "TCPIP0::<address>::inst0::INSTR"; the address is a build setting that
// PULSEWALK_ADDRESS in the environment overrides.
std::string PulseGeneratorResource();

// Channel 2, then channel 1. True when the channel-1 write returned exactly 0.
// Each write and its status go to the log.
bool SetDelay(NI::CNiVisaSession& session, double ns);

// Whether the instrument took the delays just set: its first queued error
// ("-222,\"Data out of range\""), or "" when it has none. An SCPI instrument
// answers no command: one it refuses (a value out of its range, a unit it does
// not know) keeps the old setting and queues an error, which SYSTem:ERRor?
// reads, as every SCPI instrument must answer it.
std::string DelayRefusal(NI::CNiVisaSession& session);
