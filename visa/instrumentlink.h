#pragma once
#include <cstdint>

#include "visa.h"

// One open connection to an instrument, whatever carries it.
class InstrumentLink {
public:
    virtual ~InstrumentLink() = default;
    virtual ViStatus Write(const unsigned char* buf, uint32_t count, uint32_t& written) = 0;
    // One message, up to its end, or count bytes of it (VI_SUCCESS_MAX_CNT).
    virtual ViStatus Read(unsigned char* buf, uint32_t count, uint32_t& got) = 0;
    virtual ViStatus Close() = 0;
};
