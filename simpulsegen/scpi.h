#pragma once
#include <deque>
#include <string>

// The simulated pulse generator's SCPI: what an instrument of its kind takes
// and answers. Headers in long or short form, any case; commands of one
// message separated by ";"; errors queued with the standard numbers and texts.
//   SOURce[1|2]:PULSe:DELay <number>[S|MS|US|NS|PS]   and its query
//   SYSTem:ERRor[:NEXT]?  *IDN?  *OPC?  *ESR?  *CLS
class ScpiInstrument {
public:
    // Delays from -maxDelayNs to maxDelayNs are taken (a generator of this
    // kind delays by up to about 1000 s either way of its reference); others
    // are refused (-222).
    explicit ScpiInstrument(double maxDelayNs = 999.999e9) : m_maxDelayNs(maxDelayNs) {}

    // A message as written to the instrument; its queries' answers joined by
    // ";" and ended by a line feed, or "" when it holds no query.
    std::string Execute(const std::string& message);

    double DelayNs(int channel) const { return m_delayNs[channel == 2 ? 1 : 0]; }

private:
    std::string Command(const std::string& command);
    void Error(int code, const char* text);

    double m_maxDelayNs;
    double m_delayNs[2] = {0, 0};
    std::deque<std::string> m_errors; // "-222,\"Data out of range\""
    int m_esr = 0;                    // the standard event status register
};
