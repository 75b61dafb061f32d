/*
 * Runs tallydatafile on small files written to a temporary directory and checks what it returns
 * and which bins it counts. Each call of the fixture's helper also runs the regular-expression
 * reference over the same bytes and compares result and histograms. The counts add up over the
 * calls within one test, so a later expectation includes the frames of earlier calls.
 */
#include <gtest/gtest.h>

#include "codetables.h"
#include "cregex.h"
#include "datafiledecoder.h"
#include "regexreference.h"
#include "frames.h"
#include "recorddecoder.h"
#include "runfilereader.h"
#include "tempdir.h"

namespace {

class DataFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(record.Compile(kRecordPattern, kRecordFlags)); }

    // The decoder's result, checked against the regular-expression reference on the same bytes.
    DataFileResult tally(const std::string& bytes, uint32_t first)
    {
        CRunFile file;
        EXPECT_TRUE(file.OpenForReading(dir.write("run.1.prn", bytes)));
        startLine = first;
        // Copied before the decoder runs, so that both sides start from the counts of earlier
        // calls and can be compared bin by bin.
        CodeTables reference = tables;
        const DataFileResult result = tallydatafile(file, startLine, tables);
        // Opened again so that the reference reads from the first byte, not from where the decoder
        // stopped.
        EXPECT_TRUE(file.OpenForReading(dir.file("run.1.prn")));
        EXPECT_EQ(TallyDataFileByRegex(file, line, startLine, record, reference), result);
        for (int ch = 0; ch < 2; ++ch)
            for (int bin = 0; bin < 64; ++bin)
                EXPECT_EQ(tables.codehist[ch][bin], reference.codehist[ch][bin]) << "channel " << ch << " bin " << bin;
        return result;
    }
    uint32_t count(int channel, int bin) const { return tables.codehist[channel][bin]; }
    uint32_t total() const
    {
        uint32_t sum = 0;
        for (const auto& channel : tables.codehist)
            for (uint32_t n : channel)
                sum += n;
        return sum;
    }

    TempDir dir;
    CRegex record;
    CodeTables tables;
    std::string line;
    std::atomic<uint32_t> startLine{2};
};

const std::string kHeader = "time\tclock\tbits\tflag\r\n";

} // namespace

TEST_F(DataFile, CountsFramesOfBothChannelsFromTheStartLine)
{
    // Code 42 belongs in bin 48 - 42 = 6 and code 1 in bin 47.
    const std::string body = frames::records(frames::frame(42), frames::frame(1));
    EXPECT_EQ(tally(kHeader + body, 2), DataFileResult::Read);
    EXPECT_EQ(count(0, 6), 1u);
    EXPECT_EQ(count(1, 47), 1u);
    EXPECT_EQ(total(), 2u);
}

TEST_F(DataFile, StartLineBoundaries)
{
    const std::string body = frames::records(frames::frame(42), {});
    EXPECT_EQ(tally(body, 0), DataFileResult::Read) << "start line 0 decodes every line";
    EXPECT_EQ(tally(body, 1), DataFileResult::Read);
    // One frame from each of the two calls above; the calls below add none.
    EXPECT_EQ(count(0, 6), 2u);
    EXPECT_EQ(tally(kHeader + body, 1), DataFileResult::InvalidLine) << "the header is a record now";
    EXPECT_EQ(tally(kHeader + body, 100000), DataFileResult::Read);
    EXPECT_EQ(total(), 2u) << "a start line past the end yields nothing";
}

TEST_F(DataFile, InvalidLineStopsTheFileButKeepsEarlierCounts)
{
    const std::string good = frames::records(frames::frame(42), {});
    // Each of the three calls adds just the frame ahead of its bad line, which takes the total
    // from 1 to 3.
    EXPECT_EQ(tally(kHeader + good + "garbage\n" + good, 2), DataFileResult::InvalidLine);
    EXPECT_EQ(total(), 1u);
    EXPECT_EQ(tally(kHeader + good + "\n" + good, 2), DataFileResult::InvalidLine) << "an empty record line";
    // The literal is split so that \0 does not join the digits after it into one octal escape, and
    // the length is given because the string would otherwise end at the zero byte.
    EXPECT_EQ(tally(kHeader + good + std::string("1 2 0\0" "01 \n", 11), 2), DataFileResult::InvalidLine);
    EXPECT_EQ(total(), 3u);
}

TEST_F(DataFile, FramesDoNotContinueIntoTheNextFile)
{
    const std::string whole = frames::records(frames::frame(42), {});
    // Cuts just after a line end, so both parts hold whole records: the first lacks the last data
    // bits, the second the idle run.
    const size_t cut = whole.find('\n', whole.size() / 2) + 1;
    EXPECT_EQ(tally(whole.substr(0, cut), 1), DataFileResult::Read);
    EXPECT_EQ(tally(whole.substr(cut), 1), DataFileResult::Read);
    EXPECT_EQ(total(), 0u);
}

TEST_F(DataFile, LastRecordWithoutLineEndCounts)
{
    std::string body = frames::records(frames::frame(42), {});
    body.pop_back();
    EXPECT_EQ(tally(body, 1), DataFileResult::Read);
    // A frame completes on its last data bit, so this count shows that the unterminated line was
    // decoded.
    EXPECT_EQ(count(0, 6), 1u);
}
