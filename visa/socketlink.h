#pragma once
#include <memory>

#include "instrumentlink.h"

struct LanInstrument;

// A raw TCP connection (a SOCKET resource); every call bounded by the I/O time-out.
class SocketLink : public InstrumentLink {
public:
    static ViStatus Open(const LanInstrument& where, const OpenOptions& how, std::unique_ptr<InstrumentLink>& out);
    ~SocketLink() override;

    ViStatus Write(const unsigned char* buf, uint32_t count, uint32_t& written) override;
    ViStatus Read(unsigned char* buf, uint32_t count, uint32_t& got) override;
    ViStatus Clear() override;
    ViStatus Lock(uint32_t waitMs) override;
    ViStatus Unlock() override;
    void SetTimeout(uint32_t ms) override;
    ViStatus Close() override;

private:
    SocketLink(int fd, uint32_t timeoutMs) : m_fd(fd), m_timeoutMs(timeoutMs) {}
    bool Ready(short events) const;
    int m_fd;
    uint32_t m_timeoutMs;
};
