#pragma once
#include <string>

namespace NI {
class CNiVisaSession;
}

// "TCPIP0::<address>::inst0::INSTR"; the address is a build setting that
// PULSEWALK_ADDRESS in the environment overrides.
std::string PulseGeneratorResource();

class ScanLog;

// Channel 2, then channel 1. True when the channel-1 write returned exactly 0.
// Each write and its status go to the log, when there is one.
bool SetDelay(NI::CNiVisaSession& session, double ns, ScanLog* log = nullptr);
