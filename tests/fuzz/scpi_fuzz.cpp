// The simulated instrument's SCPI: any message, no crash; an answer is one
// line; an empty error queue says so after the queue has been read out.
#include <cstdlib>
#include <string>

#include "scpi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ScpiInstrument instrument(10);
    const std::string answer = instrument.Execute(std::string(reinterpret_cast<const char*>(data), size));
    if (!answer.empty() && answer.find('\n') != answer.size() - 1)
        std::abort();
    for (int i = 0; i < 21; ++i)
        instrument.Execute("SYST:ERR?");
    if (instrument.Execute("SYST:ERR?") != "0,\"No error\"\n")
        std::abort();
    return 0;
}
