#include "recordscanner.h"

#include <array>

#include "codetables.h"

namespace {

// Character classes of the grammar in the "C" locale. A NUL ends what the
// pattern sees of a line, so it is no part of a record.
enum Class : uint8_t { Other, Digit, Bit, Space, End };

constexpr std::array<uint8_t, 256> kClass = [] {
    std::array<uint8_t, 256> t{};
    for (int c = '2'; c <= '9'; ++c)
        t[c] = Digit;
    t['0'] = t['1'] = Bit;
    for (int c : {' ', '\t', '\v', '\f'})
        t[c] = Space;
    t['\n'] = t['\r'] = End;
    return t;
}();

bool is(char c, Class k) { return kClass[static_cast<unsigned char>(c)] == k; }
// Digit and Bit are 1 and 2: one compare tells a digit.
bool digit(char c) { return static_cast<uint8_t>(kClass[static_cast<unsigned char>(c)] - Digit) <= Bit - Digit; }

} // namespace

// The usual case: record lines that lie whole in the block, one after the
// other, decided without the state table. Returns where it stopped: at the
// start of a line it leaves to the general path (a line before the start line,
// one that crosses the block's end, one that breaks the grammar), or at the
// block's end.
const char* RecordScanner::WholeLines(const char* p, const char* end)
{
    ChannelState ch0 = m_ch0, ch1 = m_ch1;
    uint32_t number = m_number;
    while (p < end && number >= m_startLine.load(std::memory_order_relaxed)) {
        const char* q = p;
        bool whole = true;
        for (int field = 0; field < 2 && whole; ++field) {
            const char* digits = q;
            while (q < end && digit(*q))
                ++q;
            const char* blanks = q;
            while (q < end && is(*q, Space))
                ++q;
            whole = q < end && q > blanks && blanks > digits;
        }
        if (!whole || end - q < 5)
            break;
        const unsigned b0 = static_cast<unsigned char>(q[0] - '0'), b1 = static_cast<unsigned char>(q[1] - '0'),
                       b2 = static_cast<unsigned char>(q[2] - '0'), b3 = static_cast<unsigned char>(q[3] - '0');
        if ((b0 | b1 | b2 | b3) > 1 || !is(q[4], Space))
            break;
        const char* stop = q + 5;
        while (stop < end && !is(*stop, End))
            ++stop;
        if (stop == end || (*stop == '\r' && stop + 1 == end))
            break; // the line's end is in the next block
        tallyrecord((b0 << 3) | (b1 << 2) | (b2 << 1) | b3, ch0, ch1, m_tables);
        ++number;
        p = stop + 1 + (*stop == '\r' && stop[1] == '\n');
    }
    m_ch0 = ch0;
    m_ch1 = ch1;
    m_number = number;
    return p;
}

void RecordScanner::BeginLine()
{
    m_inLine = true;
    m_bits = 0;
    m_state = m_number >= m_startLine.load(std::memory_order_relaxed) ? First : Skip;
}

bool RecordScanner::EndLine()
{
    m_inLine = false;
    ++m_number;
    // A line that ends before its record is complete breaks the grammar.
    return m_state == Record || m_state == Skip;
}

bool RecordScanner::Feed(const char* p, const char* end)
{
    // Next state by [state][class]; the bit states collect the sample.
    static constexpr State kNext[9][4] = {
        /* First        */ {Invalid, FirstDigits, FirstDigits, Invalid},
        /* FirstDigits  */ {Invalid, FirstDigits, FirstDigits, Gap1},
        /* Gap1         */ {Invalid, SecondDigits, SecondDigits, Gap1},
        /* SecondDigits */ {Invalid, SecondDigits, SecondDigits, Gap2},
        /* Gap2         */ {Invalid, Invalid, Bit1, Gap2},
        /* Bit1         */ {Invalid, Invalid, Bit2, Invalid},
        /* Bit2         */ {Invalid, Invalid, Bit3, Invalid},
        /* Bit3         */ {Invalid, Invalid, Bit4, Invalid},
        /* Bit4         */ {Invalid, Invalid, Invalid, Record},
    };
    while (p < end) {
        if (m_afterCR) {
            m_afterCR = false;
            if (*p == '\n' && ++p == end)
                break;
        }
        if (!m_inLine) {
            p = WholeLines(p, end);
            if (p == end)
                break;
            BeginLine();
        }
        uint8_t c = End;
        while (p < end && m_state < Record && (c = kClass[static_cast<unsigned char>(*p)]) != End) {
            m_state = kNext[m_state][c];
            if (m_state >= Bit1 && m_state <= Bit4)
                m_bits = (m_bits << 1) | (static_cast<unsigned>(*p) & 1u);
            else if (m_state == Record)
                tallyrecord(m_bits, m_ch0, m_ch1, m_tables);
            ++p;
        }
        if (m_state == Invalid)
            return false;
        // Decided, or not looked at: the rest of the line is only skipped.
        while (p < end && *p != '\n' && *p != '\r')
            ++p;
        if (p == end)
            break;
        m_afterCR = *p == '\r';
        ++p;
        if (!EndLine())
            return false;
    }
    return true;
}

bool RecordScanner::Finish() { return !m_inLine || EndLine(); }
