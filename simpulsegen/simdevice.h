#pragma once
// The simulated instrument's calls, apart from its sockets: the core channel
// and the portmapper as libtirpc dispatches them.
#include <rpc/rpc.h>

#include <cstdint>
#include <string>

namespace simdevice {

enum class Fault { None, RefuseLink, DeviceError, Hang, Drop };

struct Options {
    std::string portFile, log, linkLog;
    long after = 0;
    Fault fault = Fault::None;
    long deviceError = 17;
    int portmapPort = -1;
    int scpiPort = -1;             // a raw SCPI port as well, when not -1
    bool ipv6 = false;             // listens on ::1 instead of 127.0.0.1
    long maxRecvSize = 1024;       // what the instrument says it takes in one write
    bool ignoreReadSize = false;   // a read is answered whole, whatever size was asked
    double maxDelayNs = 999.999e9; // delays beyond it either way are refused, as an instrument's range
};

void Configure(const Options& options, uint16_t corePort);
// One whole message to the instrument, from either port; its answer, or ""
// when it holds no query.
std::string Execute(const std::string& message);
int StatusByte(bool messageAvailable);
// What a client wrote, byte-exact, as it came: the log the tests read.
void Log(const std::string& written);
void Core(svc_req* rq, SVCXPRT* xprt);
// Answers the calls that waited for a lock and may now have it, or whose
// wait is over; the milliseconds until the next wait ends, -1 for none.
int AnswerLockWaits();
void Portmapper(svc_req* rq, SVCXPRT* xprt);

} // namespace simdevice
