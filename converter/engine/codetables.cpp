#include "codetables.h"

#include <algorithm>
#include <iterator>

void CodeTables::ClearHist()
{
    for (auto& channel : codehist)
        std::fill(std::begin(channel), std::end(channel), 0u);
}

void CodeTables::ClearAll()
{
    ClearHist();
    for (auto& channel : codestat)
        std::fill(std::begin(channel), std::end(channel), 0.0);
}
