#pragma once
#include <string>

namespace NI {
class CNiVisaSession;
}

// "TCPIP0::<address>::inst0::INSTR"; the address is a build setting that
// PULSEWALK_ADDRESS in the environment overrides.
std::string PulseGeneratorResource();

// Channel 2, then channel 1. True when the channel-1 write returned exactly 0.
bool SetDelay(NI::CNiVisaSession& session, double ns);
