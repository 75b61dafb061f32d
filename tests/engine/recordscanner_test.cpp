// The one-pass record decoder against the regular-expression reference: the
// same decision on every line, the same codes, on files made to break it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <random>

#include "codetables.h"
#include "cregex.h"
#include "datafiledecoder.h"
#include "regexreference.h"
#include "frames.h"
#include "recorddecoder.h"
#include "runfilereader.h"
#include "tempdir.h"

namespace {

struct Outcome {
    DataFileResult result;
    CodeTables tables;
};

Outcome fast(const std::string& path, uint32_t first)
{
    CRunFile file;
    EXPECT_TRUE(file.OpenForReading(path));
    const std::atomic<uint32_t> startLine{first};
    Outcome o{};
    o.result = tallydatafile(file, startLine, o.tables);
    return o;
}

Outcome reference(const std::string& path, uint32_t first)
{
    CRegex record;
    record.Compile(kRecordPattern, kRecordFlags);
    CRunFile file;
    EXPECT_TRUE(file.OpenForReading(path));
    const std::atomic<uint32_t> startLine{first};
    std::string line;
    Outcome o{};
    o.result = TallyDataFileByRegex(file, line, startLine, record, o.tables);
    return o;
}

bool same(const Outcome& a, const Outcome& b)
{
    if (a.result != b.result)
        return false;
    for (int ch = 0; ch < 2; ++ch)
        for (int bin = 0; bin < 64; ++bin)
            if (a.tables.codehist[ch][bin] != b.tables.codehist[ch][bin])
                return false;
    return true;
}

// Pieces a record line is made of, and the bytes that break one.
const char* const kPieces[] = {"0", "1", "2", "9", "01", "0110", "1001", "12345", " ", "\t", "\v", "\f", "  ",
                               "\r", "\n", "\r\n", std::string_view("\0", 1).data(), "x", "\xc2\xa0", "\xe2\x80\x83",
                               "-", "+", "0x1", "\xff"};

std::string Piece(std::mt19937& rng)
{
    const size_t k = rng() % std::size(kPieces);
    return k == 16 ? std::string(1, '\0') : std::string(kPieces[k]);
}

// Mostly good frames, with lines and bytes of the kinds above mixed in.
std::string RandomFile(std::mt19937& rng)
{
    std::string out = rng() % 2 ? "time\tclock\tbits\tflag\r\n" : "";
    const bool clean = rng() % 3 == 0;
    const int lines = static_cast<int>(rng() % 200);
    for (int i = 0; i < lines; ++i) {
        switch (clean ? 7 : rng() % 8) {
        case 0: {
            std::string junk;
            for (int n = static_cast<int>(rng() % 12); n > 0; --n)
                junk += Piece(rng);
            out += junk;
            break;
        }
        case 1: {
            std::string good = frames::record(static_cast<int>(rng() % 2), static_cast<int>(rng() % 2), static_cast<int>(i));
            good[rng() % good.size()] = Piece(rng)[0];
            out += good;
            break;
        }
        default:
            out += frames::records(frames::frame(rng() & 0x1FFFF, 18 + static_cast<int>(rng() % 3)), frames::frame(rng() & 0x1FFFF));
        }
    }
    if (rng() % 4 == 0 && !out.empty())
        out.pop_back(); // no line end after the last line
    return out;
}

} // namespace

TEST(RecordScanner, DecidesAsTheRecordPatternOnRandomFiles)
{
    TempDir dir;
    std::mt19937 rng(20261217);
    const std::string path = dir.file("run.1.prn");
    int invalid = 0, read = 0;
    for (int i = 0; i < 1500; ++i) {
        const std::string bytes = RandomFile(rng);
        dir.write("run.1.prn", bytes);
        const uint32_t first = rng() % 4;
        const Outcome a = fast(path, first), b = reference(path, first);
        ASSERT_TRUE(same(a, b)) << "case " << i << ": " << testing::PrintToString(bytes.substr(0, 400));
        (a.result == DataFileResult::Read ? read : invalid)++;
    }
    EXPECT_GT(read, 100) << "the files must reach their end often";
    EXPECT_GT(invalid, 100) << "and break the grammar often";
}

TEST(RecordScanner, DecidesAsTheRecordPatternOnLinesMadeToBreakIt)
{
    const std::string lines[] = {
        "1 2 0101 ", "1 2 0101", "1 2 0101x", "1 2 01010 ", "1 2 010 ", "1  \t 2\v\f0101\f", "12 34 0110 tail",
        "1 2 0121 ", "1 2 3 0101 ", "a 2 0101 ", " 1 2 0101 ", "1 2 0101 \xc2\xa0", "1\xc2\xa0" "2 0101 ",
        std::string("1 2 01\0" "01 ", 9), std::string("1 2 0101 \0", 10), "1 2  0101 ", "", "1", "1 ", "1 2",
        "1 2 ", "99999999999999999999999 8888888888888888888888 1111 ", "1 2 0101 \r", "1 2 0101 \rx",
    };
    // Good records before the line put it at every place of the decoder's
    // 64-byte windows, and after it make the file long enough to use them.
    const auto filler = [](size_t n) { return n == 0 ? std::string() : "1 2 0001" + std::string(n - 9, ' ') + "\n"; };
    const std::string after = filler(10) + filler(70) + filler(12);
    TempDir dir;
    const std::string path = dir.file("run.1.prn");
    for (const std::string& line : lines)
        for (const char* end : {"\n", "\r\n", "\r", ""})
            for (size_t before = 0; before < 75; before = before == 0 ? 10 : before + 1) {
                dir.write("run.1.prn", filler(before) + line + end + after);
                ASSERT_TRUE(same(fast(path, 1), reference(path, 1))) << testing::PrintToString(line + end) << " after " << before;
            }
}

TEST(RecordScanner, LinesAcrossBlockEdges)
{
    // Records whose every byte falls on the 64 KiB edge once, then one long line of each kind.
    TempDir dir;
    const std::string path = dir.file("run.1.prn");
    const std::string good = frames::records(frames::frame(42), frames::frame(7));
    for (size_t shift = 0; shift < 24; ++shift) {
        dir.write("run.1.prn", std::string(65536 - shift - 1, '#') + "\n" + good);
        EXPECT_TRUE(same(fast(path, 2), reference(path, 2))) << shift;
        const Outcome o = fast(path, 2);
        EXPECT_EQ(o.tables.codehist[0][6], 1u) << shift;
    }
    for (const std::string& longline : {std::string(200000, '7') + " 1 0101 ", "1 2 0101 " + std::string(200000, ' '),
                                        std::string(200000, '7')}) {
        dir.write("run.1.prn", good + longline + "\r\n" + good);
        EXPECT_TRUE(same(fast(path, 1), reference(path, 1))) << longline.substr(0, 20);
    }
}

TEST(RecordScanner, AHundredMegabyteLineStaysWithinBoundedMemory)
{
    TempDir dir;
    const std::string path = dir.file("run.1.prn");
    for (const std::string& start : {std::string("1 2 0101 "), std::string("7")}) {
        {
            std::ofstream out(path, std::ios::binary);
            out << frames::records(frames::frame(42), {}) << start;
            const std::string chunk(1 << 20, start == "7" ? '7' : ' ');
            for (int i = 0; i < 100; ++i)
                out << chunk;
            out << " 1 0101 \n" << frames::records(frames::frame(42), {});
        }
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        const Outcome o = fast(path, 1);
        ::getrusage(RUSAGE_SELF, &after);
        EXPECT_EQ(o.result, DataFileResult::Read) << start;
        EXPECT_EQ(o.tables.codehist[0][6], 2u) << start;
        // The peak of the whole test process: it must not have grown by the line.
        EXPECT_LT(after.ru_maxrss, 64 * 1024) << "kB, " << start;
    }
}

// A first line of 63 bytes whose third run of digits starts at byte 59: its
// sample would end on the line end, and the window's mask for the bytes before
// it would need a shift by 64. The fast path must leave such a line to the
// state table (the sanitizer build fails on the shift where it does not).
TEST(RecordScanner, ALineWhoseSampleWouldReachTheNextLineGoesToTheStateTable)
{
    const std::string first = "1 2" + std::string(56, ' ') + "010\n";
    ASSERT_EQ(first.size(), 63u);
    ASSERT_EQ(first.find("010"), 59u);
    TempDir dir;
    const std::string path = dir.file("run.1.prn");
    const std::string good = frames::records(frames::frame(42), frames::frame(7));
    for (const char* second : {" 1 2 0101 \n", "1 2 0101 \n"}) {
        dir.write("run.1.prn", first + second + good);
        const Outcome o = fast(path, 1);
        EXPECT_TRUE(same(o, reference(path, 1))) << second;
        EXPECT_EQ(o.result, DataFileResult::InvalidLine) << "the first line breaks the grammar";
    }
}
