#pragma once
#include <memory>
#include <string>

#include "instrumentlink.h"
#include "interrupt.h"

struct LanInstrument;

// A raw TCP connection (a SOCKET resource): messages end with a line feed.
// Every operation is bounded by the I/O time-out as a whole, however the
// bytes come; what came after a message's end waits for the next read.
class SocketLink : public InstrumentLink {
public:
    static ViStatus Open(const LanInstrument& where, const OpenOptions& how, std::unique_ptr<InstrumentLink>& out);
    ~SocketLink() override;

    ViStatus Write(const unsigned char* buf, uint32_t count, uint32_t& written) override;
    ViStatus Read(unsigned char* buf, uint32_t count, uint32_t& got) override;
    ViStatus Clear() override;
    ViStatus ReadStb(uint16_t& stb) override;
    ViStatus Trigger() override;
    ViStatus Lock(uint32_t waitMs) override;
    ViStatus Unlock() override;
    void SetTimeout(uint32_t ms) override;
    void SetTermination(Termination termination) override;
    // A raw port has no END: what a message ends with is the writer's.
    void SetSendEnd(bool) override {}
    void Abort() override;
    ViStatus Close() override;

private:
    SocketLink(int fd, uint32_t timeoutMs) : m_fd(fd), m_timeoutMs(timeoutMs) {}
    // Status of a wait that did not end ready.
    static ViStatus Ended(Ready why);
    int m_fd;
    uint32_t m_timeoutMs;
    Interrupt m_interrupt;
    std::string m_pending; // received, not yet read
    Termination m_termination; // as the session sets it
};
