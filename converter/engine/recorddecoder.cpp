#include "recorddecoder.h"

#include <cstdlib>
#include <string>

#include "codetables.h"
#include "cregex.h"

bool decoderecord(CRegex& record, const char* line, sample& out)
{
    if (!record.Match(line))
        return false;
    sample s = 0;
    std::string group;
    for (size_t k = 1; k <= 4; ++k) {
        const unsigned d = record.Group(k, group) && std::atoi(group.c_str()) != 0 ? 1u : 0u;
        s = k < 4 ? (s | d) << 1 : (s | d);
    }
    out = s;
    return true;
}

bool decodechannel(unsigned bit, ChannelState& state, sample s)
{
    const unsigned b = (s >> bit) & 1u;
    if (state.phase < 18) {
        state.phase = b ? 0 : state.phase + 1;
        return false;
    }
    if (state.phase == 18) {
        if (b) {
            state.phase = 19;
            state.shift = 0;
        }
        return false;
    }
    state.shift = (state.shift << 1) | b;
    if (state.phase < 35) {
        ++state.phase;
        return false;
    }
    state.phase = 0;
    return true;
}

int codebin(unsigned code)
{
    int bin = 48 - static_cast<int>(code);
    if (bin < 0)
        bin += 24;
    if (bin == 24)
        bin = 0;
    return bin;
}

void tallyrecord(sample s, ChannelState& ch0, ChannelState& ch1, CodeTables& tables)
{
    if (decodechannel(0, ch0, s))
        ++tables.codehist[0][codebin(ch0.shift & 0x3F)];
    if (decodechannel(1, ch1, s))
        ++tables.codehist[1][codebin(ch1.shift & 0x3F)];
}
