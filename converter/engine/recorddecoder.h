#pragma once
#include <regex.h>

#include <cstdint>

#include "codetables.h"

class CRegex;

// Grammar of one data-file record: two numbers, then the four digits of the
// sample, then at least one blank. Compile with REG_EXTENDED | REG_NEWLINE.
inline constexpr const char* kRecordPattern =
    "^[0-9]+[[:space:]]+[0-9]+[[:space:]]+([0-1])([0-1])([0-1])([0-1])[[:space:]]+";
inline constexpr int kRecordFlags = REG_EXTENDED | REG_NEWLINE;

// Frame decoder of one channel: phase 0..17 counts idle zeros, 18 waits for the
// start bit, 19..35 shift in the 17 data bits.
struct ChannelState {
    unsigned phase = 0;
    uint32_t shift = 0;
};

using sample = unsigned;

bool decoderecord(CRegex& record, const char* line, sample& out);
// Inline: they run for every record of every file.
inline bool decodechannel(unsigned bit, ChannelState& state, sample s)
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

inline int codebin(unsigned code)
{
    int bin = 48 - static_cast<int>(code);
    if (bin < 0)
        bin += 24;
    if (bin == 24)
        bin = 0;
    return bin;
}

inline void tallyrecord(sample s, ChannelState& ch0, ChannelState& ch1, CodeTables& tables)
{
    if (decodechannel(0, ch0, s))
        ++tables.codehist[0][codebin(ch0.shift & 0x3F)];
    if (decodechannel(1, ch1, s))
        ++tables.codehist[1][codebin(ch1.shift & 0x3F)];
}
