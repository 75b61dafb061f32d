#pragma once
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "histogram.h"

// What a delay scan says about the converter under test, per channel, from the
// bins as the workbook shows them: per delay the mean bin and its spread, the
// straight line through the means (LSB and offset), and per bin its width
// against the average width (DNL) and the running sum of those (INL).
namespace characterisation {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();


// One delay of the scan: the counts of every block taken at it.
struct Step {
    double delay = 0; // ns
    Histogram counts{};
};

// Adds a block's counts to the step of its delay, keeping the steps in delay order.
void AddBlock(std::vector<Step>& steps, double delay, const Histogram& counts);

struct TransferPoint {
    double delay = 0; // ns
    uint64_t frames = 0;
    double mean = 0, spread = 0, meanError = 0; // bins
    bool fitted = false; // the line goes through it
};

struct BinFigure {
    int bin = 0;
    int codes = 0;      // how many 6-bit codes the bin mapping puts into the bin
    uint64_t count = 0; // over the whole scan
    double widthPs = kNone, widthErrorPs = kNone;
    double dnl = kNone, dnlError = kNone, inl = kNone, inlError = kNone; // LSB
    bool missing = false;
};

struct Figures {
    std::vector<TransferPoint> transfer; // every delay with frames, in delay order
    double slope = kNone;                // bins per ns of the line
    double lsbPs = kNone;                // ps per bin, from the slope
    double offsetBin = kNone;            // the line's bin at delay 0
    std::vector<BinFigure> bins;         // measured bins, in the order the delay walks them
    double dnlMin = kNone, dnlMax = kNone, inlMin = kNone, inlMax = kNone;
    std::vector<int> missing;            // bins inside the measured range that never counted
    std::vector<int> folded;             // bins with counts that take more than one code
    std::string note;                    // why a figure is missing, else empty
};

Figures Characterise(const std::vector<Step>& steps);

// "0, 9-23": bins as a user reads them.
std::string BinList(const std::vector<int>& bins);

} // namespace characterisation
