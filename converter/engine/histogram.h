#pragma once
#include <array>
#include <cstdint>

// One channel's counts of one block, a count a code bin 0-63, and the shares
// of the running code statistics, a share a bin; both channels' as [channel][bin].
using Histogram = std::array<uint32_t, 64>;
using BinShares = std::array<double, 64>;
using ChannelHistograms = std::array<Histogram, 2>;
using ChannelShares = std::array<BinShares, 2>;
