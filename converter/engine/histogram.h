#pragma once
#include <array>
#include <cstdint>

// A frame's 6-bit code falls into one of these bins.
inline constexpr int32_t kBins = 64;

// A share of a channel's codes a bin: the running code statistics.
using BinShares = std::array<double, kBins>;

// One channel's counts of one block, a count a code bin.
struct Histogram : std::array<uint32_t, kBins> {
    Histogram& operator+=(const Histogram& other)
    {
        for (int32_t bin = 0; bin < kBins; ++bin)
            (*this)[bin] += other[bin];
        return *this;
    }
    // Takes other's counts out, no bin below zero: counts read again may come
    // from other lines than the first time (a start line changed between).
    void Remove(const Histogram& other)
    {
        for (int32_t bin = 0; bin < kBins; ++bin)
            (*this)[bin] -= (*this)[bin] < other[bin] ? (*this)[bin] : other[bin];
    }
    uint64_t Sum() const
    {
        uint64_t sum = 0;
        for (uint32_t n : *this)
            sum += n;
        return sum;
    }
    // Each bin's share of the codes; none (all zero) for a histogram without codes.
    BinShares Shares() const
    {
        BinShares shares{};
        const uint64_t sum = Sum();
        if (sum > 0)
            for (int32_t bin = 0; bin < kBins; ++bin)
                shares[bin] = static_cast<double>((*this)[bin]) / static_cast<double>(sum);
        return shares;
    }
};

// Both channels' as [channel][bin].
using ChannelHistograms = std::array<Histogram, 2>;
using ChannelShares = std::array<BinShares, 2>;
