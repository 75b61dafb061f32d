/*
 * Follows a record from text to histogram: decoderecord turns a line into a four-bit sample,
 * decodechannel collects one channel's bit of successive samples into a frame word, and codebin
 * maps the code in the word's low six bits to a bin. tallyrecord does the last two steps for both
 * channels. A ChannelState carries the idle count and the partial word between calls, so samples
 * must arrive in file order.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "codetables.h"
#include "cregex.h"
#include "frames.h"
#include "recorddecoder.h"

namespace {

class RecordDecoder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(record.Compile(kRecordPattern, kRecordFlags)); }
    CRegex record;
};

struct LineCase {
    const char* line;
    bool matches;
    unsigned sample;
};

} // namespace

// The four binary digits need a whitespace character after them, which a line feed satisfies and
// the end of the string does not; what follows it is free. The first digit is the highest bit, so
// 0110 gives 6.
TEST_F(RecordDecoder, LinesFollowTheGrammarExactly)
{
    const LineCase cases[] = {
        {"17\t204\t0110\t3", true, 6},
        {"5 6 0101", false, 0},
        {"5 6 0101 ", true, 5},
        {"5\t6\t0101\tx", true, 5},
        {"1 2 1111 junk after", true, 15},
        {"1 2 1000 ", true, 8},
        {" 5 6 0101 ", false, 0},
        {"5 6 0121 ", false, 0},
        {"5 6 010 ", false, 0},
        {"5 0101 ", false, 0},
        {"5 6 01 01 ", false, 0},
        {"a 6 0101 ", false, 0},
        {"", false, 0},
        {"5 6 0101\n", true, 5},
    };
    for (const auto& c : cases) {
        // Four bits reach 15 at most, so a surviving 99 proves that a rejected line leaves the
        // output alone.
        sample s = 99;
        EXPECT_EQ(decoderecord(record, c.line, s), c.matches) << '"' << c.line << '"';
        EXPECT_EQ(s, c.matches ? c.sample : 99u) << '"' << c.line << '"';
    }
}

// Codes 0 to 47 go to bin 48 - code, except 24, and codes from 49 to bin 72 - code. Bins 9 to 23
// therefore take two codes each: 25 and 49 both land in 23. Codes 24 and 48 share bin 0.
TEST(CodeBin, MapsEveryCodeToItsBin)
{
    // The bin of each code 0-63, eight codes a line.
    const int bins[64] = {
        48, 47, 46, 45, 44, 43, 42, 41, //  0- 7
        40, 39, 38, 37, 36, 35, 34, 33, //  8-15
        32, 31, 30, 29, 28, 27, 26, 25, // 16-23
        0,  23, 22, 21, 20, 19, 18, 17, // 24-31
        16, 15, 14, 13, 12, 11, 10, 9,  // 32-39
        8,  7,  6,  5,  4,  3,  2,  1,  // 40-47
        0,  23, 22, 21, 20, 19, 18, 17, // 48-55
        16, 15, 14, 13, 12, 11, 10, 9,  // 56-63
    };
    for (unsigned code = 0; code < 64; ++code)
        EXPECT_EQ(codebin(code), bins[code]) << "code " << code;
}

namespace {

// Feeds one channel's bits through the decoder; returns the words of completed frames.
std::vector<uint32_t> decode(const std::vector<int>& bits, unsigned channel = 0)
{
    // One state serves the whole run of bits, and its word is read right after the call that
    // completes a frame, before another bit can change it.
    ChannelState state;
    std::vector<uint32_t> words;
    for (int b : bits)
        if (decodechannel(channel, state, static_cast<sample>(b) << channel))
            words.push_back(state.shift);
    return words;
}

std::vector<int> concat(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(DecodeChannel, IdleRunMustReachEighteenZeros)
{
    EXPECT_TRUE(decode(frames::frame(0x1ABCD, 17)).empty()) << "17 zeros then a start bit";
    EXPECT_EQ(decode(frames::frame(0x1ABCD, 18)), std::vector<uint32_t>{0x1ABCD});
    EXPECT_EQ(decode(frames::frame(0x1ABCD, 40)), std::vector<uint32_t>{0x1ABCD});
    // A 1 among the idle zeros restarts the count and is not a zero itself.
    std::vector<int> broken(10, 0);
    broken.push_back(1);
    // The ten zeros before the 1 and the 17 after it would pass 18 together, so a count that was
    // not restarted would let this frame through.
    EXPECT_TRUE(decode(concat(broken, frames::frame(5, 17))).empty());
    EXPECT_EQ(decode(concat(broken, frames::frame(5, 18))), std::vector<uint32_t>{5});
}

TEST(DecodeChannel, BackToBackFramesNeedFreshIdleZeros)
{
    // Data bits of the first frame end in zeros; they must not count as idle.
    const auto first = frames::frame(0x10000);
    EXPECT_EQ(decode(concat(first, frames::frame(0x1FFFF, 18))), (std::vector<uint32_t>{0x10000, 0x1FFFF}));
    EXPECT_EQ(decode(concat(first, frames::frame(0x1FFFF, 17))), std::vector<uint32_t>{0x10000});
}

TEST(DecodeChannel, ReadsOnlyItsOwnBit)
{
    const auto bits = frames::frame(0x2A);
    EXPECT_EQ(decode(bits, 1), std::vector<uint32_t>{0x2A});
    ChannelState state;
    // Shifted to bit 1, the frame leaves bit 0 at zero throughout: channel 0 sees an endless idle
    // run and no start bit.
    for (int b : bits)
        EXPECT_FALSE(decodechannel(0, state, static_cast<sample>(b) << 1));
}

TEST_F(RecordDecoder, WorkedExampleCountsCode42InBinSix)
{
    // Channel 0 carries the frame whose data bits are 1 0000 0000 0010 1010.
    const std::vector<int> data = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0};
    std::vector<int> ch0(18, 0);
    ch0.push_back(1);
    ch0.insert(ch0.end(), data.begin(), data.end());
    std::istringstream lines(frames::records(ch0, {}));
    CodeTables tables;
    ChannelState s0, s1;
    std::string line;
    while (std::getline(lines, line)) {
        sample s;
        ASSERT_TRUE(decoderecord(record, line.c_str(), s)) << line;
        tallyrecord(s, s0, s1, tables);
    }
    for (int bin = 0; bin < 64; ++bin) {
        EXPECT_EQ(tables.codehist[0][bin], bin == 6 ? 1u : 0u) << "bin " << bin;
        EXPECT_EQ(tables.codehist[1][bin], 0u) << "bin " << bin;
    }
}

TEST(TallyRecord, CountsBothChannelsIntoTheirOwnTables)
{
    const auto ch0 = frames::frame(24);     // bin 0
    const auto ch1 = frames::frame(0x1003F); // code 63: bin 9
    CodeTables tables;
    ChannelState s0, s1;
    // 0xC sets the two upper bits of each sample, which belong to neither channel and must not
    // disturb the counts. The total of 2 below shows that nothing landed in another bin.
    for (size_t i = 0; i < ch0.size(); ++i)
        tallyrecord(static_cast<sample>(ch0[i] | (ch1[i] << 1) | 0xC), s0, s1, tables);
    EXPECT_EQ(tables.codehist[0][0], 1u);
    EXPECT_EQ(tables.codehist[1][9], 1u);
    uint32_t total = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (uint32_t n : tables.codehist[ch])
            total += n;
    EXPECT_EQ(total, 2u);
}
