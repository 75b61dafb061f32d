#include <gtest/gtest.h>

#include "codetables.h"

// Counts read again leave the block, never below zero: a start line changed
// between the reads makes the second read count other lines.
TEST(Histogram, RemoveTakesOutNoMoreThanABinHolds)
{
    Histogram block{}, file{};
    block[3] = 5;
    block[4] = 2;
    file[3] = 2;
    file[4] = 7;
    file[5] = 1;
    block.Remove(file);
    EXPECT_EQ(block[3], 3u);
    EXPECT_EQ(block[4], 0u);
    EXPECT_EQ(block[5], 0u);
    block += file;
    EXPECT_EQ(block[4], 7u);
    EXPECT_EQ(block.Sum(), 3u + 2u + 7u + 1u);
}

// A block of a long step holds more codes than 32 bits count.
TEST(Histogram, SharesOfALargeBlockAndOfAnEmptyOne)
{
    Histogram h{};
    h[0] = 3'000'000'000u;
    h[63] = 1'000'000'000u;
    h[10] = 1'000'000'000u;
    EXPECT_EQ(h.Sum(), 5'000'000'000ull);
    EXPECT_DOUBLE_EQ(h.Shares()[0], 0.6);
    EXPECT_DOUBLE_EQ(h.Shares()[63], 0.2);

    CodeTables tables;
    tables.codehist[0] = h;
    addcodestat(1.0, tables);
    EXPECT_DOUBLE_EQ(tables.codestat[0][0], 0.06);
    for (double share : tables.codestat[1])
        EXPECT_EQ(share, 0.0) << "a channel without codes adds nothing";
}
