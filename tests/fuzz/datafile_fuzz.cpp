// The data-file decoder against a decoder written here from the record
// grammar and the frame rules alone: the same decision, the same histograms.
#include <cstdlib>
#include <string>
#include <vector>

#include "codetables.h"
#include "datafiledecoder.h"
#include "memfile.h"
#include "runfilereader.h"

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// "digits blanks digits blanks b b b b blank", read up to the first NUL.
bool record(const std::string& line, unsigned& sample)
{
    const std::string text = line.substr(0, line.find('\0'));
    size_t i = 0;
    for (int field = 0; field < 2; ++field) {
        const size_t start = i;
        while (i < text.size() && digit(text[i]))
            ++i;
        if (i == start)
            return false;
        const size_t gap = i;
        while (i < text.size() && space(text[i]))
            ++i;
        if (i == gap)
            return false;
    }
    if (i + 5 > text.size())
        return false;
    sample = 0;
    for (size_t k = 0; k < 4; ++k) {
        if (text[i + k] != '0' && text[i + k] != '1')
            return false;
        sample = sample * 2 + static_cast<unsigned>(text[i + k] - '0');
    }
    return space(text[i + 4]);
}

// 18 zeros in a row, a one, then 17 bits whose low six are the code.
struct Frames {
    int zeros = 0;
    int bitsLeft = -1; // -1: not in a frame
    unsigned word = 0;
    // The bin of a finished code, or -1.
    int Take(unsigned bit)
    {
        if (bitsLeft < 0) {
            if (zeros >= 18 && bit) {
                bitsLeft = 17;
                word = 0;
                zeros = 0;
            } else {
                zeros = bit ? 0 : std::min(zeros + 1, 18);
            }
            return -1;
        }
        word = word * 2 + bit;
        if (--bitsLeft > 0)
            return -1;
        bitsLeft = -1;
        const int code = static_cast<int>(word & 63);
        int bin = 48 - code;
        if (bin < 0)
            bin += 24;
        return bin == 24 ? 0 : bin;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint32_t startLine = data[0] % 4;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    // Independent: split into lines (LF, CR LF, bare CR), decide, count.
    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' || bytes[i] == '\r') {
            lines.push_back(current);
            current.clear();
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            current += bytes[i];
        }
    }
    if (!current.empty())
        lines.push_back(current);
    uint32_t expected[2][64] = {};
    bool valid = true;
    Frames ch[2];
    for (size_t n = 0; n < lines.size() && valid; ++n) {
        if (n + 1 < startLine)
            continue;
        unsigned sample;
        if (!(valid = record(lines[n], sample)))
            break;
        for (int c = 0; c < 2; ++c)
            if (const int bin = ch[c].Take((sample >> c) & 1u); bin >= 0)
                ++expected[c][bin];
    }

    MemFile mem(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    CRunFile file;
    if (!file.OpenForReading(mem.path()))
        std::abort();
    const std::atomic<uint32_t> first{startLine};
    CodeTables tables;
    const DataFileResult result = tallydatafile(file, first, tables);
    if ((result == DataFileResult::Read) != valid || result == DataFileResult::ReadError)
        std::abort();
    for (int c = 0; c < 2; ++c)
        for (int bin = 0; bin < 64; ++bin)
            if (tables.codehist[c][bin] != expected[c][bin])
                std::abort();
    return 0;
}
