#pragma once
#include <deque>
#include <string>
#include <vector>

// The simulated pulse generator's SCPI, as IEEE 488.2 and SCPI have an
// instrument take and answer it: headers in long or short form and any case;
// the program message units of one message separated by ";", each header
// without a leading ":" taken from the path the unit before it left (the node
// above its last: "SOUR1:PULS:DEL 1NS;DEL 2NS"); numbers with a sign, an
// exponent and a unit; errors queued with the standard numbers and texts.
//   SOURce[1|2]:PULSe:DELay <number>[S|MS|US|NS|PS]   and its query
//   SYSTem:ERRor[:NEXT]?
//   *CLS *ESE <n> *ESE? *ESR? *IDN? *OPC *OPC? *RST *SRE <n> *SRE? *STB? *TST? *WAI
class ScpiInstrument {
public:
    // Delays from -maxDelayNs to maxDelayNs are taken (a generator of this
    // kind delays by up to about 1000 s either way of its reference); others
    // are refused (-222).
    explicit ScpiInstrument(double maxDelayNs = 999.999e9) : m_maxDelayNs(maxDelayNs) {}

    // A whole program message (up to its END, or its line feed on a raw
    // port); its queries' answers joined by ";" and ended by a line feed, or
    // "" when it holds no query.
    std::string Execute(const std::string& message);

    // The status byte: error queue not empty (bit 2), an answer waiting to be
    // read (bit 4, as the transport tells), standard events enabled (bit 5),
    // and a service request summary of those enabled (bit 6).
    int StatusByte(bool messageAvailable) const;

    // A message longer than the input buffer: none of it runs (-223).
    void TooMuchData() { Error(-223, "Too much data"); }

    double DelayNs(int channel) const { return m_delayNs[channel == 2 ? 1 : 0]; }

private:
    std::string Common(const std::string& header, bool query, const std::string& argument);
    std::string Command(const std::vector<std::string>& nodes, bool query, const std::string& argument);
    void Error(int code, const char* text);

    double m_maxDelayNs;
    double m_delayNs[2] = {0, 0};
    std::deque<std::string> m_errors; // "-222,\"Data out of range\""
    int m_esr = 0;                    // the standard event status register
    int m_ese = 0, m_sre = 0;         // their enable registers
};
