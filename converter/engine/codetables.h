#pragma once
#include <cstdint>

// The histogram of the block being converted and the running code statistics,
// one table per channel. A conversion owns one instance for its whole life, so
// two conversions never share tables.
struct CodeTables {
    uint32_t codehist[2][64] = {};
    double codestat[2][64] = {};

    void ClearHist();
    void ClearAll();
};
