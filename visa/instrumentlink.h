#pragma once
#include <cstdint>

#include "visa.h"

class Interrupt;

// How a session is opened: its I/O time-out, whether the instrument is
// locked for it at once, waiting up to lockWaitMs for another's lock to go,
// and what ends the open early (its resource manager's viTerminate).
struct OpenOptions {
    uint32_t timeoutMs = VI_TMO_DEFAULT_MS;
    bool exclusive = false;
    uint32_t lockWaitMs = 0;
    Interrupt* interrupt = nullptr;
};

// Where a read ends besides its count and the message's end: at `character`
// when enabled.
struct Termination {
    bool enabled = false;
    char character = '\n';
};

// One open connection to an instrument, whatever carries it.
class InstrumentLink {
public:
    virtual ~InstrumentLink() = default;
    virtual ViStatus Write(const unsigned char* buf, uint32_t count, uint32_t& written) = 0;
    // One message, up to its end, or count bytes of it (VI_SUCCESS_MAX_CNT).
    virtual ViStatus Read(unsigned char* buf, uint32_t count, uint32_t& got) = 0;
    // The instrument's input and output emptied, as a device clear does.
    virtual ViStatus Clear() = 0;
    // The instrument's status byte (IEEE 488.2), and a trigger sent to it.
    virtual ViStatus ReadStb(uint16_t& stb) = 0;
    virtual ViStatus Trigger() = 0;
    // The instrument kept for this link alone, waiting up to waitMs for another's lock to go.
    virtual ViStatus Lock(uint32_t waitMs) = 0;
    virtual ViStatus Unlock() = 0;
    // The I/O time-out of every later operation.
    virtual void SetTimeout(uint32_t ms) = 0;
    // Where every later read ends.
    virtual void SetTermination(Termination termination) = 0;
    // Whether every later write ends its message with END, where the link has one.
    virtual void SetSendEnd(bool end) = 0;
    // Ends the operation under way, or else the next one that waits, with
    // VI_ERROR_ABORT; from any thread, while that operation runs.
    virtual void Abort() = 0;
    virtual ViStatus Close() = 0;
};
