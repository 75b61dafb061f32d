#include "characterisationcsv.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "wholefile.h"

namespace characterisation {
namespace {

// to_chars never looks at the locale, where printf would write "50,000" in de_DE.
std::string Number(double value, int decimals)
{
    if (!std::isfinite(value))
        return "";
    if (std::fabs(value) < 0.5 * std::pow(10.0, -decimals))
        value = 0; // no "-0.0000" for a rounding error below zero
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    return std::string(text, end);
}

std::string Quoted(const std::string& text)
{
    if (text.empty())
        return "";
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string Bins(const std::vector<int>& bins)
{
    std::string text;
    for (int bin : bins)
        text += (text.empty() ? "" : " ") + std::to_string(bin);
    return text;
}

} // namespace

std::string Csv(const std::array<Figures, 2>& channels, const Provenance& about)
{
    std::string csv;
    for (const auto& [what, value] : about) {
        std::string line = "# " + what + ": " + value;
        // A line end in a path would start a line that is no comment.
        for (char& c : line)
            if (c == '\n' || c == '\r')
                c = ' ';
        csv += line + "\n";
    }
    csv += "channel,lsb_ps,offset_bin,dnl_min,dnl_max,inl_min,inl_max,missing_bins,folded_bins,note\n";
    for (size_t ch = 0; ch < 2; ++ch) {
        const Figures& f = channels[ch];
        csv += std::to_string(ch) + "," + Number(f.lsbPs, 3) + "," + Number(f.offsetBin, 3) + "," + Number(f.dnlMin, 4) +
               "," + Number(f.dnlMax, 4) + "," + Number(f.inlMin, 4) + "," + Number(f.inlMax, 4) + "," +
               Bins(f.missing) + "," + Bins(f.folded) + "," + Quoted(f.note) + "\n";
    }
    csv += "\nchannel,bin,codes,count,width_ps,width_error_ps,dnl,dnl_error,inl,inl_error,missing\n";
    for (size_t ch = 0; ch < 2; ++ch)
        for (const BinFigure& b : channels[ch].bins)
            csv += std::to_string(ch) + "," + std::to_string(b.bin) + "," + std::to_string(b.codes) + "," +
                   std::to_string(b.count) + "," + Number(b.widthPs, 3) + "," + Number(b.widthErrorPs, 3) + "," +
                   Number(b.dnl, 4) + "," + Number(b.dnlError, 4) + "," + Number(b.inl, 4) + "," +
                   Number(b.inlError, 4) + "," + (b.missing ? "1" : "0") + "\n";
    csv += "\nchannel,delay_ns,frames,mean_bin,spread_bin,mean_error_bin,fitted\n";
    for (size_t ch = 0; ch < 2; ++ch)
        for (const TransferPoint& p : channels[ch].transfer)
            csv += std::to_string(ch) + "," + Number(p.delay, 4) + "," + std::to_string(p.frames) + "," +
                   Number(p.mean, 4) + "," + Number(p.spread, 4) + "," + Number(p.meanError, 4) + "," +
                   (p.fitted ? "1" : "0") + "\n";
    return csv;
}

bool SaveCsv(const std::string& path, const std::array<Figures, 2>& channels, const Provenance& about,
             std::string& why)
{
    return wholefile::Write(path, Csv(channels, about), why);
}

std::string ProvenanceTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local); // the offset as +0100
    std::string time(text);
    time.insert(time.size() - 2, ":");
    return time;
}

} // namespace characterisation
