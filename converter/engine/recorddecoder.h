#pragma once
#include <regex.h>

#include <cstdint>

class CRegex;
struct CodeTables;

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
bool decodechannel(unsigned bit, ChannelState& state, sample s);
int codebin(unsigned code);
void tallyrecord(sample s, ChannelState& ch0, ChannelState& ch1, CodeTables& tables);
