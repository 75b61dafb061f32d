#include "codetables.h"

void CodeTables::ClearHist()
{
    for (Histogram& channel : codehist)
        channel.fill(0);
}

namespace {

// A channel without codes in this block has no shares to add.
void addshares(const Histogram& hist, BinShares& stat)
{
    const BinShares shares = hist.Shares();
    for (int32_t bin = 0; bin < kBins; ++bin)
        stat[bin] += shares[bin] / 10.0;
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
