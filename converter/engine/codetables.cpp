#include "codetables.h"

void CodeTables::ClearHist()
{
    for (Histogram& channel : codehist)
        channel.fill(0);
}

namespace {

void addshares(const Histogram& hist, BinShares& stat)
{
    uint32_t sum = 0;
    for (uint32_t n : hist)
        sum += n;
    // A channel without codes in this block has no shares to add (0/0).
    if (sum == 0)
        return;
    for (int j = 0; j < 64; ++j)
        stat[j] += (static_cast<double>(hist[j]) / static_cast<double>(sum)) / 10.0;
}

} // namespace

void addcodestat(double delay, CodeTables& tables)
{
    if (!instatistics(delay))
        return;
    addshares(tables.codehist[0], tables.codestat[0]);
    addshares(tables.codehist[1], tables.codestat[1]);
}

void CodeTables::ClearAll()
{
    ClearHist();
    for (BinShares& channel : codestat)
        channel.fill(0.0);
}
