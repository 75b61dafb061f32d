#include <gtest/gtest.h>
#include "process.h"
#include "tempdir.h"
#include <cstring>
#include <csignal>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <random>

#include "characterisation.h"
#include "characterisationcsv.h"
#include "recorddecoder.h"

using namespace characterisation;

namespace {

// A converter whose bins, in the order a rising delay walks them, have the
// given widths; below the first edge everything lands in the first bin, above
// the last in the last. Each step takes `frames` frames at its delay plus a
// Gaussian jitter.
struct Converter {
    std::vector<int> bins;
    std::vector<double> edgesPs; // edgesPs[i] is where bins[i] ends and bins[i + 1] begins
};

Converter Make(std::vector<int> bins, double firstEdgePs, const std::vector<double>& widthsPs)
{
    Converter c{std::move(bins), {firstEdgePs}};
    for (double w : widthsPs)
        c.edgesPs.push_back(c.edgesPs.back() + w);
    return c;
}

std::vector<Step> Scan(const Converter& c, double fromPs, double toPs, double stepPs, double jitterPs, int frames)
{
    std::mt19937 random(20261217);
    std::normal_distribution<double> jitter(0, jitterPs);
    std::vector<Step> steps;
    for (double t = fromPs; t <= toPs + 1e-9; t += stepPs) {
        Histogram h{};
        for (int i = 0; i < frames; ++i) {
            const double x = t + jitter(random);
            const size_t at = static_cast<size_t>(std::upper_bound(c.edgesPs.begin(), c.edgesPs.end(), x) - c.edgesPs.begin());
            ++h[static_cast<size_t>(c.bins[at])];
        }
        AddBlock(steps, t / 1000, h);
    }
    return steps;
}

// Every bin a code reaches, rising.
std::vector<int> RisingBins()
{
    std::vector<int> bins;
    for (int bin = 1; bin <= 48; ++bin)
        if (bin != 24)
            bins.push_back(bin);
    return bins;
}

// A 25 ps converter without jitter, one delay a bin from bin 30: 200 frames each.
std::vector<Step> WithoutJitter(int delays)
{
    std::vector<Step> steps;
    for (int p = 0; p < delays; ++p) {
        Histogram h{};
        h[static_cast<size_t>(30 + p)] = 200;
        AddBlock(steps, 0.025 * p, h);
    }
    return steps;
}

struct WidthCase {
    const char* name;
    bool falling;
    std::vector<std::pair<int, double>> odd; // bin, width in ps; the others are 40 ps
    std::vector<int> missing;
};

} // namespace

// A 40 ps converter scanned in 10 ps steps with 30 ps of jitter, rising and
// falling, with every bin alike and with a wide, a narrow and a missing bin
// whose widths add up to three ordinary ones (so the transfer stays one line).
TEST(Characterisation, KnownBinWidthsComeBackWithinTheirErrors)
{
    const WidthCase cases[] = {
        {"uniform, rising", false, {}, {}},
        {"uniform, falling", true, {}, {}},
        {"wide, narrow and missing bins", false, {{33, 95}, {36, 25}, {39, 0}}, {39}},
        {"wide, narrow and missing bins, falling", true, {{33, 95}, {36, 25}, {39, 0}}, {39}},
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> bins = RisingBins();
        if (c.falling)
            std::reverse(bins.begin(), bins.end());
        std::vector<double> widths;
        for (size_t i = 1; i + 1 < bins.size(); ++i) {
            const auto odd = std::find_if(c.odd.begin(), c.odd.end(), [&](const auto& o) { return o.first == bins[i]; });
            widths.push_back(odd == c.odd.end() ? 40.0 : odd->second);
        }
        const Converter conv = Make(bins, 0, widths);
        // The scan covers bins 28 to 44, from one end or the other, with room to spare.
        const size_t lowBin = static_cast<size_t>(std::find(bins.begin(), bins.end(), c.falling ? 44 : 28) - bins.begin());
        const double from = conv.edgesPs[lowBin - 1], to = from + 16 * 40;
        const Figures f = Characterise(Scan(conv, from, to, 10, 30, 4000));

        EXPECT_EQ(f.note, "");
        EXPECT_EQ(f.slope < 0, c.falling);
        EXPECT_NEAR(f.lsbPs, 40.0, 0.8) << "2 %";
        EXPECT_EQ(f.missing, c.missing);
        ASSERT_GE(f.bins.size(), 14u);
        double inl = 0;
        for (const BinFigure& b : f.bins) {
            const size_t i = static_cast<size_t>(std::find(bins.begin(), bins.end(), b.bin) - bins.begin());
            const double dnl = widths[i - 1] / 40.0 - 1;
            inl += dnl;
            EXPECT_NEAR(b.dnl, dnl, 4 * b.dnlError) << "bin " << b.bin;
            EXPECT_NEAR(b.inl, inl, 4 * b.inlError) << "bin " << b.bin;
            EXPECT_LT(b.dnlError, 0.1) << "bin " << b.bin;
        }
        EXPECT_NEAR(f.bins.back().inl, 0, 1e-9) << "the INL ends on the line through the end points";
    }
}

// The bins the workbook shows fold codes 24 and 48 into bin 0 and the codes on
// both sides of the range into bins 9-23; the dry run's acquisition walks its
// codes across both. Blocks split by a fold stay out of the line, so the LSB is
// what the acquisition was made with.
TEST(Characterisation, TheLineStepsOverBlocksThatAFoldSplits)
{
    struct Channel {
        int firstCode, codesPerStep, jitterCodes;
        double lsbPs;
    };
    for (const Channel ch : {Channel{8, 2, 3, 50.0}, Channel{56, -3, 5, 100.0 / 3}}) {
        SCOPED_TRACE(ch.firstCode);
        std::vector<Step> steps;
        for (int p = 0; p < 20; ++p) {
            Histogram h{};
            for (int j = 0; j < 50; ++j) {
                const int code = ch.firstCode + ch.codesPerStep * p + j % ch.jitterCodes - ch.jitterCodes / 2;
                ++h[static_cast<size_t>(codebin(static_cast<unsigned>((code % 64 + 64) % 64)))];
            }
            AddBlock(steps, p * 0.1, h);
        }
        const Figures f = Characterise(steps);
        EXPECT_NEAR(f.lsbPs, ch.lsbPs, 0.02 * ch.lsbPs);
        EXPECT_EQ(f.note, "");
        EXPECT_TRUE(std::find(f.folded.begin(), f.folded.end(), 0) != f.folded.end()) << BinList(f.folded);
        EXPECT_TRUE(std::any_of(f.transfer.begin(), f.transfer.end(), [](const TransferPoint& p) { return !p.fitted; }));
    }
}

TEST(Characterisation, ScansThatCannotMakeALineSayWhy)
{
    Histogram oneBin{};
    oneBin[30] = 500;
    Histogram spread{};
    spread[29] = 100, spread[30] = 300, spread[31] = 100;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        size_t points;
        const char* note;
    } cases[] = {
        {"a channel without codes", {{0.0, {}}, {0.1, {}}}, 0, "no codes on this channel"},
        {"one delay only", {{0.0, spread}}, 1, "one delay only: a line needs two"},
        {"all frames in one bin", {{0.0, oneBin}, {0.1, oneBin}, {0.2, oneBin}}, 3, "the mean bin does not move with the delay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Figures f = Characterise(c.steps);
        EXPECT_EQ(f.note, c.note);
        EXPECT_EQ(f.transfer.size(), c.points);
        EXPECT_TRUE(std::isnan(f.lsbPs));
        EXPECT_TRUE(f.bins.empty());
    }
    EXPECT_EQ(Characterise({{0.0, spread}}).transfer[0].mean, 30.0);
    EXPECT_NEAR(Characterise({{0.0, spread}}).transfer[0].spread, std::sqrt(0.4), 1e-12);
}

// Without jitter each delay's frames sit in one bin; a step of one bin a delay
// still gives the LSB, and every bin the same width.
TEST(Characterisation, AScanWithoutJitterStillGivesTheLineAndEqualBins)
{
    const Figures f = Characterise(WithoutJitter(12));
    EXPECT_NEAR(f.lsbPs, 25.0, 1e-9);
    ASSERT_EQ(f.bins.size(), 10u);
    for (const BinFigure& b : f.bins)
        EXPECT_NEAR(b.dnl, 0, 1e-9) << b.bin;
}

TEST(Characterisation, BlocksOfOneDelayAddUpAndStepsKeepDelayOrder)
{
    std::vector<Step> steps;
    Histogram a{}, b{};
    a[3] = 2, b[3] = 5, b[4] = 1;
    AddBlock(steps, 0.2, a);
    AddBlock(steps, 0.1, b);
    AddBlock(steps, 0.2, b);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].delay, 0.1);
    EXPECT_EQ(steps[1].counts[3], 7u);
    EXPECT_EQ(steps[1].counts[4], 1u);
    EXPECT_EQ(BinList({0, 9, 10, 11, 23, 30, 31}), "0, 9-11, 23, 30-31");
}

// The file is read by scripts and spreadsheets of any locale: a point for the
// decimals and a comma between fields even where the user's locale says "25,000".
TEST(CharacterisationCsv, TablesKeepTheirColumnsAndPointsInAnyLocale)
{
    const std::array<Figures, 2> figures{Characterise(WithoutJitter(4)), Characterise({})};
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "tests/support/make_locales.sh builds it";
    const std::string csv = Csv(figures, {{"Run", "/data/run"}, {"Workbook", "/data/a\nb.xls"}});
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(csv,
              "# Run: /data/run\n"
              "# Workbook: /data/a b.xls\n"
              "channel,lsb_ps,offset_bin,dnl_min,dnl_max,inl_min,inl_max,missing_bins,folded_bins,note\n"
              "0,25.000,30.000,0.0000,0.0000,0.0000,0.0000,,,\n"
              "1,,,,,,,,,\"no codes on this channel\"\n"
              "\n"
              "channel,bin,codes,count,width_ps,width_error_ps,dnl,dnl_error,inl,inl_error,missing\n"
              "0,31,1,200,25.000,0.000,0.0000,0.0000,0.0000,0.0000,0\n"
              "0,32,1,200,25.000,0.000,0.0000,0.0000,0.0000,0.0000,0\n"
              "\n"
              "channel,delay_ns,frames,mean_bin,spread_bin,mean_error_bin,fitted\n"
              "0,0.0000,200,30.0000,0.0000,0.0000,1\n"
              "0,0.0250,200,31.0000,0.0000,0.0000,1\n"
              "0,0.0500,200,32.0000,0.0000,0.0000,1\n"
              "0,0.0750,200,33.0000,0.0000,0.0000,1\n");

    std::string why;
    EXPECT_FALSE(SaveCsv("/proc/no-such-folder/figures.csv", figures, {}, why));
    EXPECT_FALSE(why.empty());
}

// An export that cannot be written whole (here the file-size limit, as a
// full disk would) fails and leaves the export there was as it was.
TEST(CharacterisationCsv, AFailedExportLeavesTheEarlierOneWhole)
{
    TempDir dir;
    const std::string path = dir.write("run.characterisation.csv", "the earlier export\n");
    std::array<Figures, 2> figures;
    figures[0].note = std::string(4096, 'n');
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string why;
    const bool saved = SaveCsv(path, figures, {}, why);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(saved);
    EXPECT_EQ(why, std::strerror(EFBIG));
    EXPECT_EQ(proc::slurp(path), "the earlier export\n");
    EXPECT_FALSE(dir.holdsPrivateFolder());
}

// Provenance times carry their offset from UTC, east and west of it, as
// ISO 8601 writes them.
TEST(CharacterisationCsv, ProvenanceTimesCarryTheirOffset)
{
    const char* before = std::getenv("TZ");
    const std::string kept = before ? before : "";
    for (const auto& [tz, offset] : {std::pair{"CET-1", "+01:00"}, {"NST+3:30", "-03:30"}, {"UTC0", "+00:00"}}) {
        ::setenv("TZ", tz, 1);
        ::tzset();
        const std::string t = characterisation::ProvenanceTime();
        ASSERT_EQ(t.size(), 25u) << tz << ": " << t;
        EXPECT_EQ(t.substr(19), offset) << tz;
        EXPECT_EQ(t[10], 'T') << t;
    }
    before ? ::setenv("TZ", kept.c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
}
