#include "characterisation.h"

#include <algorithm>
#include <cmath>

#include "recorddecoder.h"

namespace characterisation {
namespace {

// A wrap of the codes, or a bin that takes codes from both ends of the range,
// throws part of a block's frames many bins away from the rest; a missing code
// leaves a gap of one or two bins. A block with a wider gap is kept out of the
// line, as its mean is no place on the transfer curve.
constexpr int kWidestGap = 3;

std::array<int, kBins> CodesPerBin()
{
    std::array<int, kBins> codes{};
    for (unsigned code = 0; code < kBins; ++code)
        ++codes[static_cast<size_t>(codebin(code))];
    return codes;
}

TransferPoint PointOf(const Step& step)
{
    TransferPoint p;
    p.delay = step.delay;
    p.frames = step.counts.Sum();
    double sum = 0, squares = 0;
    for (size_t bin = 0; bin < kBins; ++bin)
        sum += double(bin) * step.counts[bin];
    p.mean = sum / double(p.frames);
    for (size_t bin = 0; bin < kBins; ++bin)
        squares += (double(bin) - p.mean) * (double(bin) - p.mean) * step.counts[bin];
    p.spread = std::sqrt(squares / double(p.frames));
    p.meanError = p.spread / std::sqrt(double(p.frames));
    return p;
}

bool Together(const Histogram& h, const std::array<int, kBins>& codes)
{
    bool seen = false;
    int gap = 0;
    for (size_t bin = 0; bin < kBins; ++bin) {
        if (codes[bin] == 0)
            continue; // no code reaches it: empty in every block, no gap
        if (h[bin] == 0) {
            gap += seen ? 1 : 0;
            continue;
        }
        if (seen && gap > kWidestGap)
            return false;
        seen = true;
        gap = 0;
    }
    return true;
}

// The longest run of usable points, in delay order, whose means all rise or all
// fall: [first, last] as indices into usable.
std::pair<size_t, size_t> LongestMonotonicRun(const std::vector<size_t>& usable, const std::vector<TransferPoint>& points)
{
    std::pair<size_t, size_t> best{0, 0};
    size_t start = 0;
    int direction = 0;
    for (size_t i = 1; i < usable.size(); ++i) {
        const double step = points[usable[i]].mean - points[usable[i - 1]].mean;
        const int d = step > 0 ? 1 : step < 0 ? -1 : 0;
        if (d == 0 || d != direction)
            start = d == 0 ? i : i - 1;
        direction = d;
        if (d != 0 && i - start > best.second - best.first)
            best = {start, i};
    }
    return best;
}

// For each point, the share of its frames at each position of the walk or
// beyond: beyond[i][k].
std::vector<std::vector<double>> SharesBeyond(const std::vector<Step>& steps, const std::vector<TransferPoint>& points,
                                              const std::vector<int>& walk)
{
    std::vector<std::vector<double>> beyond(steps.size(), std::vector<double>(walk.size(), 0.0));
    for (size_t i = 0; i < steps.size(); ++i) {
        uint64_t frames = 0; // counted whole, so that a half is exactly a half
        for (size_t k = walk.size(); k-- > 0;) {
            frames += steps[i].counts[static_cast<size_t>(walk[k])];
            beyond[i][k] = double(frames) / double(points[i].frames);
        }
    }
    return beyond;
}

// The delay at which half of the frames have reached the bin at position k of
// the walk (that bin or one after it), between the first two points of
// [first, last] where the share passes a half, and its error from the binomial
// errors of the two shares.
struct Transition {
    double delay = kNone, error = kNone;
};

Transition TransitionInto(const std::vector<std::vector<double>>& beyond, const std::vector<TransferPoint>& points,
                          size_t first, size_t last, size_t k)
{
    double before = beyond[first][k];
    for (size_t i = first + 1; i <= last; ++i) {
        const double after = beyond[i][k];
        if (before < 0.5 && after >= 0.5) {
            const double dt = points[i].delay - points[i - 1].delay, df = after - before;
            const double sBefore = std::sqrt(before * (1 - before) / double(points[i - 1].frames));
            const double sAfter = std::sqrt(after * (1 - after) / double(points[i].frames));
            const double dBefore = dt * (0.5 - after) / (df * df), dAfter = -dt * (0.5 - before) / (df * df);
            return {points[i - 1].delay + dt * (0.5 - before) / df, std::hypot(dBefore * sBefore, dAfter * sAfter)};
        }
        before = after;
    }
    return {};
}

void MeasureBins(const std::vector<Step>& steps, Figures& f, size_t first, size_t last, const std::array<int, kBins>& codes)
{
    // The bins in the order a rising delay walks them.
    std::vector<int> walk;
    for (int bin = 0; bin < kBins; ++bin)
        if (codes[static_cast<size_t>(bin)] > 0)
            walk.push_back(bin);
    if (f.slope < 0)
        std::reverse(walk.begin(), walk.end());
    const auto beyond = SharesBeyond(steps, f.transfer, walk);
    std::vector<Transition> into(walk.size());
    for (size_t k = 1; k < walk.size(); ++k)
        into[k] = TransitionInto(beyond, f.transfer, first, last, k);
    std::vector<uint64_t> total(kBins, 0);
    for (const Step& s : steps)
        for (size_t bin = 0; bin < kBins; ++bin)
            total[bin] += s.counts[bin];

    std::vector<size_t> far; // for each measured bin, the walk's position of its far edge
    for (size_t k = 1; k + 1 < walk.size(); ++k) {
        if (std::isnan(into[k].delay) || std::isnan(into[k + 1].delay))
            continue;
        BinFigure b;
        b.bin = walk[k];
        b.codes = codes[static_cast<size_t>(b.bin)];
        b.count = total[static_cast<size_t>(b.bin)];
        b.widthPs = (into[k + 1].delay - into[k].delay) * 1000;
        b.widthErrorPs = std::hypot(into[k].error, into[k + 1].error) * 1000;
        b.missing = b.count == 0;
        f.bins.push_back(b);
        far.push_back(k + 1);
    }
    if (f.bins.empty()) {
        f.note = "no bin has both of its edges inside the scan";
        return;
    }
    // DNL against the average width of the measured bins, so that the INL, their
    // running sum, starts and ends at zero: the line through the end points. A
    // bin's INL is where its far edge lies against that line, so its error is
    // that of the first edge and of this one.
    double widths = 0;
    for (const BinFigure& b : f.bins)
        widths += b.widthPs;
    const double average = widths / double(f.bins.size());
    const double firstEdgeError = into[far.front() - 1].error * 1000;
    double inl = 0;
    for (size_t i = 0; i < f.bins.size(); ++i) {
        BinFigure& b = f.bins[i];
        b.dnl = b.widthPs / average - 1;
        b.dnlError = b.widthErrorPs / average;
        inl += b.dnl;
        b.inl = inl;
        b.inlError = std::hypot(firstEdgeError, into[far[i]].error * 1000) / average;
        if (b.missing)
            f.missing.push_back(b.bin);
    }
    const auto [dnlLow, dnlHigh] = std::minmax_element(f.bins.begin(), f.bins.end(),
                                                       [](const BinFigure& a, const BinFigure& b) { return a.dnl < b.dnl; });
    const auto [inlLow, inlHigh] = std::minmax_element(f.bins.begin(), f.bins.end(),
                                                       [](const BinFigure& a, const BinFigure& b) { return a.inl < b.inl; });
    f.dnlMin = dnlLow->dnl, f.dnlMax = dnlHigh->dnl, f.inlMin = inlLow->inl, f.inlMax = inlHigh->inl;
}

} // namespace

void AddBlock(std::vector<Step>& steps, double delay, const Histogram& counts)
{
    auto at = std::lower_bound(steps.begin(), steps.end(), delay, [](const Step& s, double d) { return s.delay < d; });
    if (at == steps.end() || at->delay != delay)
        at = steps.insert(at, Step{delay, {}});
    at->counts += counts;
}

Figures Characterise(const std::vector<Step>& input)
{
    static const std::array<int, kBins> codes = CodesPerBin();
    Figures f;
    std::vector<Step> steps;
    for (const Step& s : input)
        if (s.counts.Sum() > 0)
            steps.push_back(s);
    std::array<bool, kBins> counted{};
    for (const Step& s : steps) {
        f.transfer.push_back(PointOf(s));
        for (size_t bin = 0; bin < kBins; ++bin)
            counted[bin] = counted[bin] || s.counts[bin] > 0;
    }
    for (size_t bin = 0; bin < kBins; ++bin)
        if (counted[bin] && codes[bin] > 1)
            f.folded.push_back(int(bin));
    if (steps.empty()) {
        f.note = "no codes on this channel";
        return f;
    }
    if (steps.size() == 1) {
        f.note = "one delay only: a line needs two";
        return f;
    }
    std::vector<size_t> usable;
    for (size_t i = 0; i < steps.size(); ++i)
        if (Together(steps[i].counts, codes))
            usable.push_back(i);
    const auto [runFirst, runLast] = LongestMonotonicRun(usable, f.transfer);
    if (runLast == runFirst) {
        f.note = "the mean bin does not move with the delay";
        return f;
    }
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = double(runLast - runFirst + 1);
    for (size_t i = runFirst; i <= runLast; ++i) {
        TransferPoint& p = f.transfer[usable[i]];
        p.fitted = true;
        sx += p.delay, sy += p.mean, sxx += p.delay * p.delay, sxy += p.delay * p.mean;
    }
    f.slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    f.offsetBin = (sy - f.slope * sx) / n;
    f.lsbPs = 1000 / std::fabs(f.slope);
    MeasureBins(steps, f, usable[runFirst], usable[runLast], codes);
    return f;
}

std::string BinList(const std::vector<int>& bins)
{
    std::string text;
    for (size_t i = 0; i < bins.size();) {
        size_t j = i;
        while (j + 1 < bins.size() && bins[j + 1] == bins[j] + 1)
            ++j;
        text += (text.empty() ? "" : ", ") + std::to_string(bins[i]);
        if (j > i)
            text += "-" + std::to_string(bins[j]);
        i = j + 1;
    }
    return text;
}

} // namespace characterisation
