#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "instrumentlink.h"

struct LanInstrument;

// One VXI-11 core-channel link to an instrument. Every call is bounded by the
// I/O time-out; a link whose call timed out or lost its connection is broken
// for good, since a late reply would be taken for the answer to the next call.
class Vxi11Link : public InstrumentLink {
public:
    static ViStatus Open(const LanInstrument& where, uint32_t timeoutMs, std::unique_ptr<InstrumentLink>& out);
    ~Vxi11Link() override;
    Vxi11Link(const Vxi11Link&) = delete;
    Vxi11Link& operator=(const Vxi11Link&) = delete;

    ViStatus Write(const unsigned char* buf, uint32_t count, uint32_t& written) override;
    ViStatus Read(unsigned char* buf, uint32_t count, uint32_t& got) override;
    ViStatus Close() override;

private:
    struct Rpc;
    explicit Vxi11Link(std::unique_ptr<Rpc> rpc);
    std::unique_ptr<Rpc> m_rpc;
};
