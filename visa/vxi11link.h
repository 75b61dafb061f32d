#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "instrumentlink.h"

struct LanInstrument;

// One VXI-11 core-channel link to an instrument. Every operation is bounded
// by the I/O time-out as a whole, however many calls it takes; a call that
// timed out leaves the link usable (its late reply is passed over), one that
// lost its connection leaves it broken for good.
class Vxi11Link : public InstrumentLink {
public:
    static ViStatus Open(const LanInstrument& where, const OpenOptions& how, std::unique_ptr<InstrumentLink>& out);
    ~Vxi11Link() override;
    Vxi11Link(const Vxi11Link&) = delete;
    Vxi11Link& operator=(const Vxi11Link&) = delete;

    ViStatus Write(const unsigned char* buf, uint32_t count, uint32_t& written) override;
    ViStatus Read(unsigned char* buf, uint32_t count, uint32_t& got) override;
    ViStatus Clear() override;
    ViStatus ReadStb(uint16_t& stb) override;
    ViStatus Trigger() override;
    ViStatus Lock(uint32_t waitMs) override;
    ViStatus Unlock() override;
    void SetTimeout(uint32_t ms) override;
    void SetTermination(Termination termination) override;
    void SetSendEnd(bool end) override;
    void Abort() override;
    ViStatus Close() override;

private:
    struct Rpc;
    explicit Vxi11Link(std::unique_ptr<Rpc> rpc);
    std::unique_ptr<Rpc> m_rpc;
};
