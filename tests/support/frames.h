#pragma once
#include <algorithm>
#include <string>
#include <vector>

// Record lines that carry serial frames: per record, bit 0 of the sample is
// channel 0 (the fourth digit) and bit 1 is channel 1 (the third digit).
namespace frames {

// One channel's bit stream for a frame: idle zeros, the start bit, 17 data bits.
inline std::vector<int> frame(unsigned word17, int idle = 18)
{
    std::vector<int> bits(static_cast<size_t>(idle), 0);
    bits.push_back(1);
    for (int i = 16; i >= 0; --i)
        bits.push_back(static_cast<int>((word17 >> i) & 1u));
    return bits;
}

inline std::string record(int ch1, int ch0, int n = 1)
{
    return std::to_string(n) + "\t204\t00" + std::to_string(ch1) + std::to_string(ch0) + "\t3\n";
}

// Both channels side by side; the shorter stream is padded with zeros.
inline std::string records(const std::vector<int>& ch0, const std::vector<int>& ch1)
{
    std::string out;
    const size_t n = std::max(ch0.size(), ch1.size());
    for (size_t i = 0; i < n; ++i)
        out += record(i < ch1.size() ? ch1[i] : 0, i < ch0.size() ? ch0[i] : 0, static_cast<int>(i));
    return out;
}

} // namespace frames
