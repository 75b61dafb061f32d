#pragma once
#include "histogram.h"

// The histogram of the block being converted and the running code statistics,
// one table per channel. A conversion owns one instance for its whole life, so
// two conversions never share tables.
struct CodeTables {
    ChannelHistograms codehist{};
    ChannelShares codestat{};

    void ClearHist();
    void ClearAll();
};

// The statistics take the blocks below 25.0 ns only.
inline bool instatistics(double delay) { return delay < 25.0; }

// Adds the block's histogram to the running code statistics, if the
// statistics take a block of its delay: each bin's share of the block's codes,
// a tenth of it.
void addcodestat(double delay, CodeTables& tables);
